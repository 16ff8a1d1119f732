// The one wait routine behind WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects: the message queue waits on an extra descriptor of its own.
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {

// Waits like WaitForMultipleObjects; when extraFd >= 0 and becomes readable first, returns
// WAIT_OBJECT_0 + count (the descriptor is not read). Sets the last error on WAIT_FAILED.
DWORD waitForHandles(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs, int extraFd);

}  // namespace hv::win32
