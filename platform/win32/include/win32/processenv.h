// The process's command line in Windows form.
#pragma once

#include <win32/winbase.h>

extern "C" {

// Built once from the Linux arguments: the program path in Windows form (Z:\...), then each
// argument quoted as the C run-time expects, so CommandLineToArgvW gives the arguments back.
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();
}
