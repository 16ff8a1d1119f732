// Timers, work items and kernel time on the kernel clock.
#include "wdf_fixture.h"

#include <kclock/real_clock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hv::wdf::test {
namespace {

using hv::kclock::kMillisecond;
using hv::kclock::Nanos;

// A context is plain zeroed memory, as the framework's are: no constructors run in it.
struct Fired {
    // Number of expiries recorded so far; it starts at 0 because the context is zeroed, and
    // recordExpiry never lets it pass 16, the size of both arrays.
    int count;
    // Clock reading of each expiry by expiry number; level holds the IRQL of the same expiry.
    Nanos at[16];
    KIRQL level[16];
    // Only the first count entries were written, so only those are copied.
    std::vector<Nanos> times() const { return std::vector<Nanos>(at, at + count); }
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(Fired, firedOf)

hv::kclock::Clock* timeSource = nullptr;

// Every timer in these tests uses this callback. It reads the clock through timeSource, so
// makeTimer must have set that before any timer fires. Expiries past the sixteenth are dropped
// rather than written out of range.
void recordExpiry(WDFTIMER timer) {
    Fired* fired = firedOf(timer);
    if (fired->count == 16) return;
    fired->at[fired->count] = timeSource->now();
    fired->level[fired->count++] = KeGetCurrentIrql();
}

class Timers : public FrameworkFixture {
protected:
    // A period of 0 makes a one-shot timer. The timer is a child of device_. A failed create is
    // reported through EXPECT, and the returned handle stays null.
    WDFTIMER makeTimer(ULONG periodMs = 0, WDF_EXECUTION_LEVEL level = WdfExecutionLevelInheritFromParent) {
        // recordExpiry is a free function with no access to the fixture, so the fixture's clock is
        // published here.
        timeSource = &clock_;
        WDF_TIMER_CONFIG config;
        WDF_TIMER_CONFIG_INIT_PERIODIC(&config, recordExpiry, static_cast<LONG>(periodMs));
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Fired);
        attributes.ParentObject = device_;
        attributes.ExecutionLevel = level;
        WDFTIMER timer = nullptr;
        EXPECT_EQ(WdfTimerCreate(&config, &attributes, &timer), STATUS_SUCCESS);
        return timer;
    }
};

// A due time expires on the first tick at or after it, counted from a start on a tick. With the
// default 15.625 ms tick, 5 ms expires at 15.625 ms and 20 ms at 31.25 ms. With 1 ms ticks (10000
// units of 100 ns), 500 µs becomes 1 ms, 1500 µs becomes 2 ms, and 5 ms stays 5 ms.
TEST_F(Timers, DueTimesExpireOnClockTicksOfTheCurrentResolution) {
    struct Case {
        ULONG resolution;  // 0: nobody asked, the 15.625 ms tick
        LONGLONG dueTime;
        Nanos expiry;
    };
    const Case cases[] = {
        {0, WDF_REL_TIMEOUT_IN_MS(5), 15625 * 1000},
        {0, WDF_REL_TIMEOUT_IN_MS(20), 31250 * 1000},
        {10000, WDF_REL_TIMEOUT_IN_MS(5), 5 * kMillisecond},
        {10000, WDF_REL_TIMEOUT_IN_US(500), 1 * kMillisecond},
        {10000, WDF_REL_TIMEOUT_IN_US(1500), 2 * kMillisecond},
    };
    for (const Case& c : cases) {
        if (c.resolution) {
            EXPECT_EQ(ExSetTimerResolution(c.resolution, TRUE), c.resolution);
        }
        // Start on a tick, as code that runs from a timer does.
        Nanos tick = c.resolution ? Nanos(c.resolution) * 100 : 15625000;
        // Rounds now up to a multiple of tick and leaves it alone if it is already on one: from 1
        // ns with the default tick, (1 + 15624999) / 15625000 * 15625000 = 15625000.
        clock_.advanceTo((clock_.now() + tick - 1) / tick * tick);
        WDFTIMER timer = makeTimer();
        Nanos start = clock_.now();
        // FALSE because the new timer was not pending before this start.
        EXPECT_FALSE(WdfTimerStart(timer, c.dueTime));
        // 100 ms is past every expected expiry, yet a one-shot timer must have fired just once.
        clock_.advanceBy(100 * kMillisecond);
        ASSERT_EQ(firedOf(timer)->count, 1u);
        EXPECT_EQ(firedOf(timer)->at[0] - start, c.expiry);
        EXPECT_EQ(firedOf(timer)->level[0], DISPATCH_LEVEL);
        WdfObjectDelete(timer);
        // Releasing the request puts the next case back on the default tick.
        ExSetTimerResolution(0, FALSE);
    }
}

// KeQueryTimeIncrement reports the tick in 100 ns units: 156250 is 15.625 ms and 10000 is 1 ms.
// Once the finest resolution is capped at the default, a request for 1 ms is granted only 156250.
TEST_F(Timers, ResolutionRequestsAndTheirLimit) {
    EXPECT_EQ(KeQueryTimeIncrement(), 156250u);
    EXPECT_EQ(ExSetTimerResolution(10000, TRUE), 10000u);
    EXPECT_EQ(KeQueryTimeIncrement(), 10000u);
    EXPECT_EQ(ExSetTimerResolution(0, FALSE), 156250u);
    hv::wdf::setFinestTimerResolution(156250);  // the hardware cannot do better than the default
    EXPECT_EQ(ExSetTimerResolution(10000, TRUE), 156250u);
}

// A positive due time is absolute system time in 100 ns units, so 20 * 10000 is 20 ms after now.
// The expected times are raw clock readings. They match offsets from the starts because nothing
// moved the clock before them.
TEST_F(Timers, AbsolutePeriodicRestartAndStop) {
    ExSetTimerResolution(10000, TRUE);
    WDFTIMER once = makeTimer();
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    WdfTimerStart(once, now.QuadPart + 20 * 10000);  // absolute: 20 ms from now
    WDFTIMER periodic = makeTimer(10);
    WdfTimerStart(periodic, WDF_REL_TIMEOUT_IN_MS(10));
    clock_.advanceBy(35 * kMillisecond);
    EXPECT_EQ(firedOf(once)->times(), (std::vector<Nanos>{20 * kMillisecond}));
    EXPECT_EQ(firedOf(periodic)->times(),
              (std::vector<Nanos>{10 * kMillisecond, 20 * kMillisecond, 30 * kMillisecond}));

    // TRUE because the periodic timer was pending; restarted at 35 ms, it fires at 37 ms.
    EXPECT_TRUE(WdfTimerStart(periodic, WDF_REL_TIMEOUT_IN_MS(2))) << "restarting a pending timer";
    clock_.advanceBy(2 * kMillisecond);
    EXPECT_EQ(firedOf(periodic)->times().back(), 37 * kMillisecond);
    // A periodic timer is pending again after each expiry, so this stop still finds it pending.
    EXPECT_TRUE(WdfTimerStop(periodic, TRUE));
    EXPECT_FALSE(WdfTimerStop(periodic, TRUE)) << "not pending any more";
    clock_.advanceBy(100 * kMillisecond);
    // Three expiries before the restart, plus the one at 37 ms.
    EXPECT_EQ(firedOf(periodic)->count, 4u) << "a stopped timer stays quiet";
}

TEST_F(Timers, PassiveLevelTimersRunOnAWorkerAtPassiveLevel) {
    WDFTIMER timer = makeTimer(0, WdfExecutionLevelPassive);
    WdfTimerStart(timer, WDF_REL_TIMEOUT_IN_MS(1));
    clock_.advanceBy(20 * kMillisecond);
    ASSERT_EQ(firedOf(timer)->count, 1u);
    EXPECT_EQ(firedOf(timer)->level[0], PASSIVE_LEVEL);
}

// With a 10 MHz performance counter, one count is 100 ns, the same unit as system time, so 3 ms is
// 30000 in both.
TEST_F(Timers, KernelTimeFollowsTheClock) {
    LARGE_INTEGER frequency;
    LARGE_INTEGER before = KeQueryPerformanceCounter(&frequency);
    EXPECT_EQ(frequency.QuadPart, 10000000);
    LARGE_INTEGER systemBefore;
    KeQuerySystemTime(&systemBefore);
    // A delay from the thread that owns the virtual clock moves the clock to the next tick after it.
    ExSetTimerResolution(10000, TRUE);
    LARGE_INTEGER interval;
    interval.QuadPart = WDF_REL_TIMEOUT_IN_US(2500);
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
    // 2500 µs from 0 ends between ticks and is carried to the 3 ms tick.
    EXPECT_EQ(clock_.now(), 3 * kMillisecond);
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart - before.QuadPart, 30000);
    LARGE_INTEGER systemAfter;
    KeQuerySystemTime(&systemAfter);
    EXPECT_EQ(systemAfter.QuadPart - systemBefore.QuadPart, 30000);
}

// ---- Work items
// --------------------------------------------------------------------------------------------

std::atomic<int> workRuns{0};
// Stays -1 until the first run stores a real IRQL.
std::atomic<int> workLevel{-1};
bool deleteFromCallback = false;

void countWork(WDFWORKITEM item) {
    ++workRuns;
    workLevel = KeGetCurrentIrql();
    if (deleteFromCallback) WdfObjectDelete(item);
}

TEST_F(Timers, WorkItemsRunOncePerEnqueueAtPassiveLevelAndMayDeleteThemselves) {
    // The globals outlive each test, so they are reset before use.
    workRuns = 0;
    deleteFromCallback = false;
    WDF_WORKITEM_CONFIG config;
    WDF_WORKITEM_CONFIG_INIT(&config, countWork);
    WDF_OBJECT_ATTRIBUTES attributes = childOf(device_);
    WDFWORKITEM item;
    ASSERT_EQ(WdfWorkItemCreate(&config, &attributes, &item), STATUS_SUCCESS);
    {
        hv::wdf::IrqlScope dispatch(DISPATCH_LEVEL);  // enqueued from dispatch level, as a timer would
        WdfWorkItemEnqueue(item);
        // The item is still queued from the first enqueue, so this enqueue adds no run.
        WdfWorkItemEnqueue(item);
    }
    WdfWorkItemFlush(item);
    EXPECT_EQ(workRuns, 1) << "two enqueues before it ran: one run";
    EXPECT_EQ(workLevel, PASSIVE_LEVEL);
    WdfWorkItemEnqueue(item);
    WdfWorkItemFlush(item);
    EXPECT_EQ(workRuns, 2);

    deleteFromCallback = true;
    WdfWorkItemEnqueue(item);
    // No flush here: the callback deletes the item, so advancing the clock drives the run instead.
    clock_.advanceBy(kMillisecond);
    EXPECT_EQ(workRuns, 3);
    EXPECT_FALSE(hv::wdf::isLiveHandle(item));

    WDF_OBJECT_ATTRIBUTES orphan;
    WDF_OBJECT_ATTRIBUTES_INIT(&orphan);
    EXPECT_EQ(WdfWorkItemCreate(&config, &orphan, &item), STATUS_INVALID_PARAMETER)
        << "a work item needs a parent";
}

// ---- Stop with wait on the real clock
// ------------------------------------------------------------------------

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool finished = false;
} gate;

// Announces that it is running, then blocks until the releaser thread sets released. finished
// shows that the callback returned.
void blockingExpiry(WDFTIMER) {
    std::unique_lock guard(gate.lock);
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait(guard, [] { return gate.released; });
    gate.finished = true;
}

// On the real clock the timer fires on another thread, so the test can call WdfTimerStop while the
// callback is blocked. No fixture runs here, so the driver and the kernel clock are set up and
// torn down by hand.
TEST(TimerStop, WaitReturnsOnlyAfterARunningCallbackEnds) {
    hv::kclock::RealClock clock;
    hv::wdf::setKernelClock(&clock);
    DRIVER_OBJECT driverObject{};
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    WDFDRIVER driver;
    ASSERT_EQ(WdfDriverCreate(&driverObject, nullptr, nullptr, &config, &driver), STATUS_SUCCESS);
    WDF_TIMER_CONFIG timerConfig;
    WDF_TIMER_CONFIG_INIT(&timerConfig, blockingExpiry);
    WDF_OBJECT_ATTRIBUTES attributes = childOf(driver);
    WDFTIMER timer;
    ASSERT_EQ(WdfTimerCreate(&timerConfig, &attributes, &timer), STATUS_SUCCESS);
    WdfTimerStart(timer, WDF_REL_TIMEOUT_IN_US(1));
    {
        std::unique_lock guard(gate.lock);
        // Waits until the callback is running, so the stop below meets a running callback, not a
        // pending timer.
        gate.changed.wait(guard, [] { return gate.entered; });
    }
    // Releases the callback only after 30 ms, so a stop that waits must block until then.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::lock_guard guard(gate.lock);
        gate.released = true;
        gate.changed.notify_all();
    });
    EXPECT_FALSE(WdfTimerStop(timer, TRUE)) << "it was running, not pending";
    {
        std::lock_guard guard(gate.lock);
        // finished is already true when the wait returns, which shows the wait outlasted the
        // callback.
        EXPECT_TRUE(gate.finished);
    }
    releaser.join();
    hv::wdf::FxDriver::current()->deleteObject();
    // The current driver and the kernel clock are cleared so that later tests start without them.
    hv::wdf::FxDriver::setCurrent(nullptr);
    hv::wdf::setKernelClock(nullptr);
}

}  // namespace
}  // namespace hv::wdf::test
