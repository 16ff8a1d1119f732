// Kernel objects, threads, time, text, modules and memory of the Win32 stand-in.
#pragma once

#include <win32/winerror.h>
#include <win32/wintypes.h>

extern "C" {

DWORD GetLastError();
void SetLastError(DWORD code);

}
