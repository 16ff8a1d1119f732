// Timers, work items and locks of the framework stand-in.
#pragma once

#include <wdf/internal/fx_object.h>
#include <wdf/wdf_sync.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace hv::wdf {

// A timer on the kernel clock. Due times are rounded up to the clock tick of the current timer
// resolution, as the system's timers expire on ticks.
class FxTimer final : public FxObject {
public:
    FxTimer(FxObject* parent, const WDF_TIMER_CONFIG& config);

    bool start(LONGLONG dueTime);
    bool stop(bool wait);

protected:
    void onCleanup() override;

private:
    void schedule(kclock::Nanos due);
    void fire(std::uint64_t generation, kclock::Nanos due);
    void runCallback();

    WDF_TIMER_CONFIG config_;
    std::mutex lock_;
    std::condition_variable idle_;
    bool pending_ = false;
    std::uint64_t generation_ = 0;
    kclock::TimerId clockTimer_ = 0;
    int running_ = 0;
    std::thread::id runningThread_;
};

class FxWorkItem final : public FxObject {
public:
    FxWorkItem(FxObject* parent, const WDF_WORKITEM_CONFIG& config);

    void enqueue();
    void flush();

protected:
    void onCleanup() override;

private:
    void run();

    WDF_WORKITEM_CONFIG config_;
    std::mutex lock_;
    std::condition_variable idle_;
    bool queued_ = false;
    int running_ = 0;
    std::thread::id runningThread_;
};

class FxSpinLock final : public FxObject {
public:
    explicit FxSpinLock(FxObject* parent) : FxObject(ObjectType::SpinLock, parent) {}
    void acquire();
    void release();

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    KIRQL savedIrql_ = PASSIVE_LEVEL;
};

class FxWaitLock final : public FxObject {
public:
    explicit FxWaitLock(FxObject* parent) : FxObject(ObjectType::WaitLock, parent) {}
    NTSTATUS acquire(const LONGLONG* timeout);
    void release();
    // Threads waiting for the lock now (for tests that let a holder's rival come up against it).
    int waiters() const { return waiters_.load(std::memory_order_relaxed); }

private:
    std::timed_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> waiters_{0};
};

}  // namespace hv::wdf
