// CloseHandle and DuplicateHandle over the handle table; the pseudo handles of the current
// process and thread.
#include "sync_support.h"
#include "thread_object.h"

#include <win32/internal/last_error.h>
#include <win32/winbase.h>

using namespace hv::win32;

namespace {

bool isCurrentProcess(HANDLE handle) {
    return handle == GetCurrentProcess();
}

}  // namespace

extern "C" {

BOOL CloseHandle(HANDLE handle) {
    // Closing a pseudo handle is allowed and does nothing.
    if (handle == GetCurrentProcess() || handle == GetCurrentThread()) return TRUE;
    return removeHandle(handle) ? TRUE : FALSE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, LPHANDLE targetHandle,
                     DWORD, BOOL, DWORD options) {
    if (!isCurrentProcess(sourceProcess) || !isCurrentProcess(targetProcess)) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    HANDLE copy = nullptr;
    if (sourceHandle == GetCurrentThread()) {
        // Duplicating the pseudo handle gives a real handle to the calling thread.
        copy = insertHandle(currentThreadObject());
    } else if (sourceHandle == GetCurrentProcess()) {
        copy = GetCurrentProcess();
    } else {
        copy = duplicateHandle(sourceHandle);
    }
    if (!copy) return FALSE;
    if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(sourceHandle);
    if (targetHandle) {
        *targetHandle = copy;
    } else if (copy != GetCurrentProcess()) {
        CloseHandle(copy);
    }
    return TRUE;
}

}  // extern "C"
