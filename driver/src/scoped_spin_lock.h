// Holds a framework spin lock for a scope (the thread runs at dispatch level meanwhile).
#pragma once

#include <wdf/wdf.h>

class ScopedSpinLock {
public:
    explicit ScopedSpinLock(WDFSPINLOCK lock) : lock_(lock) { WdfSpinLockAcquire(lock_); }
    ~ScopedSpinLock() { WdfSpinLockRelease(lock_); }
    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

private:
    WDFSPINLOCK lock_;
};
