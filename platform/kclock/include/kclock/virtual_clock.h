#pragma once

#include <kclock/clock.h>

#include <chrono>
#include <memory>

namespace hv::kclock {

// A discrete-event clock: time moves only when a test steps it, and every callback due in the
// stepped interval runs, in order, on the stepping thread.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;

    Nanos now() const override;
    TimerId schedule(Nanos due, std::function<void()> callback) override;
    bool cancel(TimerId id) override;
    void waitForCallbacks() override;
    void sleepUntil(Nanos due) override;
    bool isVirtual() const override { return true; }
    bool inCallback() const override;

    // Runs every callback due up to and including t, then sets the time to t.
    void advanceTo(Nanos t);
    void advanceBy(Nanos d) { advanceTo(now() + d); }
    // Runs callbacks in order until none is left or the time would pass limit; returns the count.
    std::size_t runUntilIdle(Nanos limit);
    // Makes the calling thread the one whose sleeps step the clock (by default its creator);
    // sleeps from other threads outside callbacks block until the owner steps past them.
    void setOwnerThread();
    // The due time of the next pending callback, or -1.
    Nanos nextDue() const;
    // sleepUntil that gives up after `patience` of real time when another thread steps the clock,
    // so that a thread waiting for something else as well (a completion) can look again. True
    // when the clock reached due.
    bool sleepUntilWithin(Nanos due, std::chrono::nanoseconds patience);
    // Threads blocked in sleepUntil or sleepUntilWithin, waiting for the stepper to move time (a
    // test that waits for such a thread steps the clock for it).
    std::size_t sleepers() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hv::kclock
