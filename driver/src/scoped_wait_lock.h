// Holds a framework wait lock for a scope (passive level only: the thread may sleep on it).
#pragma once

#include <wdf/wdf.h>

class ScopedWaitLock {
public:
    explicit ScopedWaitLock(WDFWAITLOCK lock) : lock_(lock) { WdfWaitLockAcquire(lock_, nullptr); }
    ~ScopedWaitLock() { WdfWaitLockRelease(lock_); }
    ScopedWaitLock(const ScopedWaitLock&) = delete;
    ScopedWaitLock& operator=(const ScopedWaitLock&) = delete;

private:
    WDFWAITLOCK lock_;
};
