#pragma once

#include <kclock/clock.h>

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
    // The dispatch wakes late once, as a real machine's sometimes does: callbacks due from `from`
    // on run only `length` later, all at once, and read that time. Replaces an earlier stall.
    void stallDispatch(Nanos from, Nanos length);
    // Whether a sleep from the calling thread steps the clock itself (the stepping thread, or the
    // owner while nobody steps); other threads' sleeps wait for the stepper.
    bool stepsOnThisThread() const;

    // Marks a thread that waits for the stepper to move time (for a transfer or a time-out) while
    // it waits, so that a test waiting for that thread knows to step the clock for it. Sleeps of
    // threads that do not step count as well.
    class Waiting {
    public:
        explicit Waiting(VirtualClock& clock);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        VirtualClock& clock_;
    };
    std::size_t waitingThreads() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hv::kclock
