// Filled in by its API family.
#pragma once

#include <win32/winbase.h>
