#pragma once

#include <kclock/clock.h>

#include <memory>

namespace hv::kclock {

// CLOCK_MONOTONIC with one dispatch thread woken by an absolute timerfd, so timers fire with
// microsecond precision rather than a condition variable's slack.
class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;

    Nanos now() const override;
    TimerId schedule(Nanos due, std::function<void()> callback) override;
    bool cancel(TimerId id) override;
    void waitForCallbacks() override;
    void sleepUntil(Nanos due) override;
    bool isVirtual() const override { return false; }
    bool inCallback() const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hv::kclock
