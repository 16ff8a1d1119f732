// A kernel object that answers DeviceIoControl requests itself, in this process (volume handles);
// DeviceIoControl hands a request to it when the handle's object implements this interface.
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {

class LocalIoControl {
public:
    virtual ~LocalIoControl() = default;
    // Completes at once; false with the last error set on failure.
    virtual bool deviceIoControl(DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                                 LPDWORD bytesReturned) = 0;
};

}  // namespace hv::win32
