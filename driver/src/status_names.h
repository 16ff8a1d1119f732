// Short names of the statuses the driver's messages show ("INVALID_PARAMETER"); "?" for others.
#pragma once

#include <wdf/ntstatus.h>

const char* getStatusName(NTSTATUS status);
