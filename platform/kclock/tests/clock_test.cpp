#include <kclock/real_clock.h>
#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace hv::kclock {
namespace {

TEST(VirtualClock, RunsDueCallbacksInOrderAndTiesInSchedulingOrder) {
    VirtualClock clock;
    std::vector<std::pair<int, Nanos>> ran;
    clock.schedule(300, [&] { ran.push_back({3, clock.now()}); });
    clock.schedule(100, [&] { ran.push_back({1, clock.now()}); });
    clock.schedule(100, [&] {
        ran.push_back({2, clock.now()});
        // A callback may schedule work inside the interval being stepped: it still runs.
        clock.schedule(200, [&] { ran.push_back({4, clock.now()}); });
    });
    TimerId cancelled = clock.schedule(250, [&] { ran.push_back({99, clock.now()}); });
    EXPECT_TRUE(clock.cancel(cancelled));
    EXPECT_FALSE(clock.cancel(cancelled));
    clock.advanceTo(250);
    EXPECT_EQ(clock.now(), 250);
    std::vector<std::pair<int, Nanos>> expected{{1, 100}, {2, 100}, {4, 200}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(clock.nextDue(), 300);
    EXPECT_EQ(clock.runUntilIdle(1000), 1u);
    EXPECT_EQ(clock.now(), 300);
    // The owner's own sleep steps the clock.
    clock.schedule(400, [&] { ran.push_back({5, clock.now()}); });
    clock.sleepUntil(500);
    EXPECT_EQ(clock.now(), 500);
    EXPECT_EQ(ran.back(), (std::pair<int, Nanos>{5, 400}));
}

TEST(VirtualClock, AStalledDispatchRunsWhatFellDueMeanwhileLateAndInOrder) {
    VirtualClock clock;
    std::vector<std::pair<int, Nanos>> ran;
    for (int i = 0; i < 5; ++i) clock.schedule(100 * i, [&, i] { ran.push_back({i, clock.now()}); });
    clock.stallDispatch(150, 200);  // callbacks due in [150, 350) run at 350
    clock.advanceTo(349);
    EXPECT_EQ(clock.now(), 349) << "time goes on while the dispatch sleeps";
    EXPECT_EQ(ran, (std::vector<std::pair<int, Nanos>>{{0, 0}, {1, 100}}));
    EXPECT_EQ(clock.nextDue(), 350);
    clock.advanceTo(500);
    EXPECT_EQ(ran, (std::vector<std::pair<int, Nanos>>{{0, 0}, {1, 100}, {2, 350}, {3, 350}, {4, 400}}));
}

TEST(VirtualClock, SleeperOnAnotherThreadWakesWhenTheTestSteps) {
    VirtualClock clock;
    std::promise<void> started;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        started.set_value();
        clock.sleepUntil(1000);
        woke = true;
    });
    started.get_future().wait();
    // The sleeper blocks until the owner (this thread) steps time past its due time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock.advanceTo(999);
    EXPECT_FALSE(woke.load());
    clock.advanceTo(1000);
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

TEST(RealClock, FiresTimersNotBeforeTheirDueTime) {
    RealClock clock;
    std::promise<Nanos> fired;
    Nanos due = clock.now() + 2 * kMillisecond;
    clock.schedule(due, [&] { fired.set_value(clock.now()); });
    TimerId never = clock.schedule(clock.now() + kSecond * 100, [] {});
    EXPECT_GE(fired.get_future().get(), due);
    EXPECT_TRUE(clock.cancel(never));
    Nanos before = clock.now();
    clock.sleepUntil(before + kMillisecond);
    EXPECT_GE(clock.now(), before + kMillisecond);
}

TEST(RealClock, WaitForCallbacksReturnsAfterARunningCallback) {
    RealClock clock;
    std::promise<void> entered;
    std::atomic<bool> done{false};
    clock.schedule(0, [&] {
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = true;
    });
    entered.get_future().wait();
    clock.waitForCallbacks();
    EXPECT_TRUE(done.load());
}

TEST(RealClock, TheStandbyRunsTimersInOrderWhileTheFirstThreadOversleeps) {
    // The first thread sleeps a minute past every wake-up: only the stand-by can run these.
    RealClock clock({.standbyDelay = kMillisecond, .primaryOversleep = 60 * kSecond});
    std::mutex lock;
    std::vector<int> order;
    std::promise<void> last;
    // Due well after the last is scheduled: a first thread woken for each new earliest timer while
    // they are being scheduled must find none due yet, or it runs them itself on a loaded machine.
    const Nanos first = clock.now() + 200 * kMillisecond;
    for (int i = 0; i < 5; ++i) {
        clock.schedule(first + (5 - i) * kMillisecond, [&, i] {
            EXPECT_TRUE(clock.inCallback());
            std::lock_guard guard(lock);
            order.push_back(i);
            if (order.size() == 5) last.set_value();
        });
    }
    ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_GE(clock.standbyTakeovers(), 1u);
    EXPECT_FALSE(clock.inCallback());
}

TEST(RealClock, TheStandbySleepsWhileTheFirstThreadRunsTimersOnTime) {
    // A timer every millisecond, each scheduled by the one before, as a stream's are, beside one
    // far off, as a host's watchdog. The stand-by is there for a first thread late by its whole
    // delay; before that it has no reason to wake, and its timer file is moved once per timer.
    RealClock clock({.standbyDelay = 2 * kMillisecond});
    constexpr int kTimers = 300;
    const TimerId farOff = clock.schedule(clock.now() + 100 * kSecond, [] {});
    std::promise<void> last;
    int ran = 0;
    std::function<void(Nanos)> next = [&](Nanos due) {
        clock.schedule(due, [&, due] {
            if (++ran == kTimers)
                last.set_value();
            else
                next(due + kMillisecond);
        });
    };
    next(clock.now() + kMillisecond);
    ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Every wake but a take-over found nothing to do; a loaded machine may make a few (the first
    // thread woken late, still in its callback when the stand-by comes).
    const auto takeovers = static_cast<std::int64_t>(clock.standbyTakeovers());
    const auto idleWakes = static_cast<std::int64_t>(clock.standbyWakeups()) - takeovers;
    EXPECT_LE(idleWakes, kTimers / 10) << "the stand-by woke for timers already run";
    EXPECT_LE(clock.standbyTimerMoves(), kTimers + kTimers / 10) << "more than one move per timer";
    EXPECT_TRUE(clock.cancel(farOff));
}

TEST(RealClock, WithoutAStandbyCallbacksRunAndNoneIsTakenOver) {
    RealClock clock({.standbyDelay = -1});
    std::promise<void> fired;
    clock.schedule(clock.now() + kMillisecond, [&] { fired.set_value(); });
    ASSERT_EQ(fired.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(clock.standbyTakeovers(), 0u);
}

}  // namespace
}  // namespace hv::kclock
