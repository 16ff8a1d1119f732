// Holds a framework spin lock for a scope (the thread runs at dispatch level meanwhile). With an
// owner slot the holder's thread is named there while it holds the lock, for callbacks that may
// call back in and must not take it a second time.
#pragma once

#include <wdf/wdf.h>

class ScopedSpinLock {
public:
    explicit ScopedSpinLock(WDFSPINLOCK lock, PKTHREAD* owner = nullptr) : lock_(lock), owner_(owner) {
        WdfSpinLockAcquire(lock_);
        if (owner_) WritePointerNoFence(reinterpret_cast<PVOID volatile*>(owner_), KeGetCurrentThread());
    }
    ~ScopedSpinLock() {
        if (owner_) WritePointerNoFence(reinterpret_cast<PVOID volatile*>(owner_), nullptr);
        WdfSpinLockRelease(lock_);
    }
    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

private:
    WDFSPINLOCK lock_;
    PKTHREAD* owner_;
};
