// Threads as kernel objects: signalled once the thread has exited, with its exit code.
#pragma once

#include "sync_support.h"

#include <pthread.h>
#include <atomic>
#include <condition_variable>

namespace hv::win32 {

class ThreadObject : public KernelObject {
public:
    ThreadObject();

    const char* typeName() const override { return "Thread"; }
    int waitFd() const override { return exited_.fd(); }
    bool isSignalled() const override { return hasExited_; }
    bool tryAcquire() override { return hasExited_; }

    DWORD id() const { return id_; }
    DWORD exitCode();
    // Marks the thread exited with the code, unless it already is (under the wait lock).
    void markExited(DWORD code);

    int priority() const { return priority_.load(); }
    void setPriority(int priority) { priority_.store(priority); }

    // Start-up: the creating thread waits until the new thread has reported its id; a suspended
    // thread then waits until resumed.
    void reportStarted(DWORD id);
    void waitUntilStarted();
    void waitWhileSuspended();
    DWORD suspend();
    DWORD resume();

    std::u16string description();
    void setDescription(std::u16string text);

private:
    std::mutex startLock_;
    std::condition_variable startChanged_;
    bool started_ = false;
    DWORD suspendCount_ = 0;
    DWORD id_ = 0;                // written once before started_ is published
    std::u16string description_;  // under startLock_
    std::atomic<int> priority_{0};

    DWORD exitCode_;  // guarded by waitLock()
    bool hasExited_ = false;
    SignalFd exited_;

    friend HANDLE createThreadObject();
};

// The object of the calling thread; threads not started by CreateThread get one on first use.
std::shared_ptr<ThreadObject> currentThreadObject();

// Abandons the mutexes the calling thread owns (at its exit).
void abandonMutexesOfThisThread();

}  // namespace hv::win32
