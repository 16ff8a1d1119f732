// Device I/O of the Win32 stand-in: control requests to a device opened by its interface path,
// overlapped completion and cancellation.
#pragma once

#include <win32/winbase.h>

extern "C" {

// Sends a control request. On a handle opened with FILE_FLAG_OVERLAPPED and an OVERLAPPED record
// the request always pends (FALSE, ERROR_IO_PENDING); its status and byte count land in the
// record and its event (or, without one, the handle) is set when it completes.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD numberOfBytesTransferred, BOOL wait);
BOOL GetOverlappedResultEx(HANDLE file, LPOVERLAPPED overlapped, LPDWORD numberOfBytesTransferred,
                           DWORD milliseconds, BOOL alertable);
// Cancels the requests the calling thread issued on the handle; they complete with
// ERROR_OPERATION_ABORTED unless the driver finishes them first.
BOOL CancelIo(HANDLE file);
// Cancels one request (by its OVERLAPPED) or, with null, every request on the handle.
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

}  // extern "C"
