/*
 * Keeps one error code per thread, written by setLastErrorInternal and SetLastError and read by
 * GetLastError.
 */
#include <win32/winbase.h>

namespace hv::win32 {
thread_local DWORD lastError = 0;

void setLastErrorInternal(DWORD code) {
    lastError = code;
}

}  // namespace hv::win32

extern "C" {

DWORD GetLastError() {
    return hv::win32::lastError;
}

void SetLastError(DWORD code) {
    hv::win32::lastError = code;
}
}
