// Events in a driver's own storage and the waits for them, on the virtual and the real kernel clock.
#include <wdf/internal/kernel_context.h>
#include <wdf/kernel.h>

#include <kclock/real_clock.h>
#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace hv::wdf::test {
namespace {

using hv::kclock::kMillisecond;
using hv::kclock::Nanos;

// 15625 µs, that is 15.625 ms or 1/64 s. A wait that times out on the virtual clock ends on a
// multiple of this tick, as the second test shows.
constexpr Nanos kDefaultTick = 15625 * hv::kclock::kMicrosecond;

// Kernel waits read a negative value as an interval relative to now, so the span, counted in
// kHundredNanos units, is negated.
LARGE_INTEGER relative(Nanos span) {
    LARGE_INTEGER value;
    value.QuadPart = -(span / kHundredNanos);
    return value;
}

// A non-alertable kernel-mode wait. A null timeout waits until the event is set.
NTSTATUS waitFor(KEVENT& event, LARGE_INTEGER* timeout) {
    return KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, timeout);
}

template <class Clock>
class ClockInstalled : public testing::Test {
protected:
    // Installs the test's own clock as the kernel clock for the length of one test. TearDown
    // removes it, so later tests never reach a destroyed clock.
    void SetUp() override { setKernelClock(&clock); }
    void TearDown() override { setKernelClock(nullptr); }
    Clock clock;
};

using OnVirtualClock = ClockInstalled<hv::kclock::VirtualClock>;
using OnRealClock = ClockInstalled<hv::kclock::RealClock>;

TEST_F(OnVirtualClock, NotificationEventsStaySetAndSynchronizationEventsLetOneThrough) {
    // A zero time-out only looks at the event's state and never waits.
    LARGE_INTEGER look{};
    KEVENT notification;
    KEVENT synchronization;
    KeInitializeEvent(&notification, NotificationEvent, FALSE);
    KeInitializeEvent(&synchronization, SynchronizationEvent, TRUE);
    EXPECT_EQ(waitFor(notification, &look), STATUS_TIMEOUT);
    // KeSetEvent returns the event's state before the call: 0 the first time, 1 once it is already
    // set.
    EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, FALSE), 1);
    EXPECT_EQ(waitFor(notification, &look), STATUS_SUCCESS);
    EXPECT_EQ(waitFor(notification, &look), STATUS_SUCCESS);
    EXPECT_EQ(KeResetEvent(&notification), 1);
    EXPECT_EQ(KeReadStateEvent(&notification), 0);
    EXPECT_EQ(waitFor(notification, &look), STATUS_TIMEOUT);

    // The synchronization event began set. One wait takes that state and clears it, so the second
    // wait times out.
    EXPECT_EQ(waitFor(synchronization, &look), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&synchronization), 0);
    EXPECT_EQ(waitFor(synchronization, &look), STATUS_TIMEOUT);
    EXPECT_EQ(clock.now(), 0) << "a look does not move the clock";
}

TEST_F(OnVirtualClock, TheSteppingThreadRunsTheClockOnlyUntilTheEventIsSet) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // The waiting thread steps the clock itself and stops at 3 ms, when the event is set. The 50
    // ms callback is left scheduled.
    clock.schedule(3 * kMillisecond, [&] { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); });
    clock.schedule(50 * kMillisecond, [] {});
    LARGE_INTEGER timeout = relative(100 * kMillisecond);
    EXPECT_EQ(waitFor(event, &timeout), STATUS_SUCCESS);
    EXPECT_EQ(clock.now(), 3 * kMillisecond);

    // Nothing sets it: the wait ends on the tick after its time-out, with the callbacks before run.
    KeClearEvent(&event);
    timeout = relative(5 * kMillisecond);
    EXPECT_EQ(waitFor(event, &timeout), STATUS_TIMEOUT);
    // The wait starts at 3 ms with a 5 ms time-out, so it is due at 8 ms. It ends at 15.625 ms,
    // the first tick at or after 8 ms. The 50 ms callback is still the next one due.
    EXPECT_EQ(clock.now(), kDefaultTick);
    EXPECT_EQ(clock.nextDue(), 50 * kMillisecond);
}

TEST_F(OnVirtualClock, AnotherThreadWaitsForTheStepperToSetOrToPassItsTimeOut) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    NTSTATUS forever = -1;
    NTSTATUS timed = -1;
    std::thread foreverWaiter([&] { forever = waitFor(event, nullptr); });
    std::thread timedWaiter([&] {
        LARGE_INTEGER timeout = relative(20 * kMillisecond);
        timed = waitFor(event, &timeout);
    });
    while (clock.waitingThreads() < 2) std::this_thread::yield();
    // The timed waiter's time-out passes first; the other one is let through after it.
    clock.schedule(40 * kMillisecond, [&] { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); });
    // 35 ms passes the timed waiter's 20 ms time-out. The event is not set until 40 ms, when the
    // advance runs its callback and lets the waiter with no time-out through.
    clock.advanceTo(35 * kMillisecond);
    timedWaiter.join();
    EXPECT_EQ(timed, STATUS_TIMEOUT);
    clock.advanceTo(40 * kMillisecond);
    foreverWaiter.join();
    EXPECT_EQ(forever, STATUS_SUCCESS);
    EXPECT_EQ(clock.waitingThreads(), 0u);
}

TEST_F(OnRealClock, AWaitEndsWhenAnotherThreadSetsTheEventOrItsTimeOutPasses) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
    });
    EXPECT_EQ(waitFor(event, nullptr), STATUS_SUCCESS);
    setter.join();

    KeClearEvent(&event);
    LARGE_INTEGER timeout = relative(kMillisecond);
    // On the real clock the time-out is measured, and the wait must have lasted at least its 1 ms.
    const Nanos before = clock.now();
    EXPECT_EQ(waitFor(event, &timeout), STATUS_TIMEOUT);
    EXPECT_GE(clock.now() - before, kMillisecond);
}

}  // namespace
}  // namespace hv::wdf::test
