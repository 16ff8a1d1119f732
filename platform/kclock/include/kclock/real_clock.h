#pragma once

#include <kclock/clock.h>

#include <cstdint>
#include <memory>
#include <string>

namespace hv::kclock {

// CLOCK_MONOTONIC with a dispatch thread woken at an absolute time, so timers fire with microsecond
// precision rather than a condition variable's slack; and a stand-by dispatch thread that wakes
// a little after each timer's due time, on CPUs of its own, and runs the timer if it is still not started.
// A virtual machine is slow, now and then, to wake one sleeping CPU or to run one that is busy, seldom
// two at once: the stand-by bounds what a late wake-up costs, and what a callback held up costs the
// timers after it. Callbacks start in order, whichever thread runs them, and run one at a time
// unless one is held up past the stand-by's delay: the next ones then run beside it on the other
// thread, as a kernel's DPCs run on another processor while one is held up. Whatever two callbacks
// share is locked, as it would be between processors.
class RealClock final : public Clock {
public:
    struct Options {
        // How late a timer may be before the stand-by runs it; negative: no stand-by thread.
        Nanos standbyDelay = 500 * kMicrosecond;
        // For tests: the first thread sleeps this much past every wake-up, as a CPU slow to wake.
        Nanos primaryOversleep = 0;
    };
    // The options from the environment (HV_DISPATCH_STANDBY_US: the stand-by's delay, -1 none).
    RealClock();
    explicit RealClock(Options options);
    ~RealClock() override;

    Nanos now() const override;
    TimerId schedule(Nanos due, std::function<void()> callback) override;
    bool cancel(TimerId id) override;
    void waitForCallbacks() override;
    void sleepUntil(Nanos due) override;
    bool isVirtual() const override { return false; }
    bool inCallback() const override;

    // Timers the stand-by ran because the first thread had not woken for them.
    std::uint64_t standbyTakeovers() const;
    // Times the stand-by woke: a delay after a timer was due (then it takes it over, finds it run
    // or a callback still running), when woken for an earlier timer, or to leave.
    std::uint64_t standbyWakeups() const;
    // Times another thread woke the stand-by for a timer due earlier than the one it slept for.
    std::uint64_t standbyNudges() const;

    // Records what the dispatch threads run from now on (the newest `capacity` callbacks): when
    // each was due, started and ended, where it ran and what the scheduler did meanwhile. Costs
    // nothing until it starts.
    void startTimeline(std::size_t capacity);
    // Ends the recording and writes it, a line per callback (see dispatch_timeline.h); false when
    // the file cannot be written.
    bool writeTimeline(const std::string& path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hv::kclock
