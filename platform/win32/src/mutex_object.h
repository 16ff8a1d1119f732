// Mutexes: owned by one thread at a time, recursively; a mutex whose owner exits is abandoned
// and the next wait that takes it returns WAIT_ABANDONED.
#pragma once

#include "sync_support.h"

namespace hv::win32 {

class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
public:
    MutexObject();
    bool valid() const { return signal_.valid(); }

    const char* typeName() const override;
    int waitFd() const override { return signal_.fd(); }
    bool isSignalled() const override;
    bool tryAcquire() override;

    // Whether the last successful tryAcquire took the mutex from an exited owner (under waitLock).
    bool lastAcquireWasAbandoned() const { return lastAcquireAbandoned_; }

    bool release();
    // Called at the owner thread's exit.
    void abandon(DWORD ownerThread);

private:
    DWORD owner_ = 0;  // everything below is guarded by waitLock()
    LONG recursion_ = 0;
    bool abandoned_ = false;
    bool lastAcquireAbandoned_ = false;
    SignalFd signal_;
};

}  // namespace hv::win32
