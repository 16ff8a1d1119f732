// The kernel side's one clock: time, timers at a due time, and sleeps. The driver framework, the
// USB bus and the device model all run on it. RealClock follows CLOCK_MONOTONIC; VirtualClock is
// a discrete-event loop that a test steps, so streaming can be checked to the microframe.
#pragma once

#include <cstdint>
#include <functional>

namespace hv::kclock {

using Nanos = std::int64_t;  // nanoseconds since the clock started
using TimerId = std::uint64_t;

constexpr Nanos kMicrosecond = 1000;
constexpr Nanos kMillisecond = 1000 * kMicrosecond;
constexpr Nanos kSecond = 1000 * kMillisecond;

class Clock {
public:
    virtual ~Clock() = default;

    virtual Nanos now() const = 0;

    // Runs callback once, at or after due, on the clock's dispatch thread (real clock) or on the
    // thread that steps the clock (virtual clock). Callbacks due at the same time run in the order
    // they were scheduled. Never 0.
    virtual TimerId schedule(Nanos due, std::function<void()> callback) = 0;

    // True when the timer was removed before it started running. A callback that has started is
    // not waited for here; see waitForCallbacks.
    virtual bool cancel(TimerId id) = 0;

    // Returns once no callback of this clock is running on another thread (a stop-with-wait).
    // From inside a callback it returns at once.
    virtual void waitForCallbacks() = 0;

    // Blocks the caller until the clock reaches due. On the virtual clock, a sleep from the
    // thread that steps the clock (its owner, or inside a callback) runs the clock forward itself.
    virtual void sleepUntil(Nanos due) = 0;

    virtual bool isVirtual() const = 0;

    // True on the thread that runs this clock's callbacks, while it runs one.
    virtual bool inCallback() const = 0;
};

}  // namespace hv::kclock
