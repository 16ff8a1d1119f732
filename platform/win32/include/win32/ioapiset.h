// Filled in by its API family.
#pragma once

#include <win32/winbase.h>

extern "C" {

// Sends a control code to a device or volume handle; with an OVERLAPPED record the request may
// complete later.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

}
