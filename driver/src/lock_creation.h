// The device's locks, each owned by a framework object so that it goes with it.
#pragma once

#include <wdf/wdf.h>

// On failure the debug output names the caller, and the lock stays null so that nothing takes it.
NTSTATUS createSpinLock(WDFOBJECT parent, WDFSPINLOCK* lock, const char* caller);
NTSTATUS createWaitLock(WDFOBJECT parent, WDFWAITLOCK* lock, const char* caller);
