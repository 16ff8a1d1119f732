// Holds a framework wait lock for a scope (passive level only: the thread may sleep on it). The
// try form takes the lock only when it is free at once; `owns` tells whether it did.
#pragma once

#include <wdf/wdf.h>

class ScopedWaitLock {
public:
    struct TryToLock {};
    static constexpr TryToLock kTryToLock{};

    explicit ScopedWaitLock(WDFWAITLOCK lock) : lock_(lock) { WdfWaitLockAcquire(lock_, nullptr); }
    ScopedWaitLock(WDFWAITLOCK lock, TryToLock) : lock_(lock) {
        LONGLONG noWait = 0;
        if (WdfWaitLockAcquire(lock_, &noWait) != STATUS_SUCCESS) lock_ = nullptr;
    }
    ~ScopedWaitLock() {
        if (lock_) WdfWaitLockRelease(lock_);
    }
    ScopedWaitLock(const ScopedWaitLock&) = delete;
    ScopedWaitLock& operator=(const ScopedWaitLock&) = delete;

    bool owns() const { return lock_ != nullptr; }

private:
    WDFWAITLOCK lock_;
};
