#include <kclock/real_clock.h>
#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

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

// A callback held up (its CPU not run) until the timer after it has run, or 5 s, and that timer,
// which notes whether it ran while the first was still held up.
struct HeldUpCallback {
    std::promise<void> nextRan;
    std::promise<void> done;
    std::atomic<bool> heldUp{false};
    std::atomic<bool> ranBeside{false};

    void holdUntilTheNextHasRun() {
        (void)nextRan.get_future().wait_for(std::chrono::seconds(5));
        heldUp = false;
    }
    void runNext() {
        ranBeside = heldUp.load();
        nextRan.set_value();
        done.set_value();
    }
    bool nextHasRun() {
        return done.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
};

TEST(RealClock, ACallbackHeldUpPastTheStandbysDelayDoesNotHoldUpTheTimersAfterIt) {
    // The next timer runs beside the held-up callback on the other thread once it is late by the
    // stand-by's delay.
    RealClock clock({.standbyDelay = kMillisecond});
    HeldUpCallback first;
    std::promise<void> entered;
    clock.schedule(0, [&] {
        first.heldUp = true;
        entered.set_value();
        first.holdUntilTheNextHasRun();
    });
    entered.get_future().wait();
    clock.schedule(clock.now() + kMillisecond, [&] {
        EXPECT_TRUE(clock.inCallback());
        first.runNext();
    });
    ASSERT_TRUE(first.nextHasRun());
    EXPECT_TRUE(first.ranBeside.load()) << "the next timer waited for the held-up callback";
    clock.waitForCallbacks();
    EXPECT_FALSE(first.heldUp.load());
    EXPECT_FALSE(clock.inCallback());
}

TEST(RealClock, ATimerScheduledByACallbackThatIsThenHeldUpRunsBesideIt) {
    // The stand-by looks at the timers the stand-by's delay after the first is due, finds it being
    // run and nothing else pending, and sleeps until woken. The callback then schedules the next
    // timer and is held up.
    RealClock clock({.standbyDelay = kMillisecond});
    HeldUpCallback first;
    clock.schedule(clock.now() + kMillisecond, [&] {
        first.heldUp = true;
        const auto wakes = clock.standbyWakeups();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (clock.standbyWakeups() == wakes && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        clock.schedule(clock.now(), [&] { first.runNext(); });
        first.holdUntilTheNextHasRun();
    });
    ASSERT_TRUE(first.nextHasRun());
    clock.waitForCallbacks();
    EXPECT_TRUE(first.ranBeside.load()) << "the timer waited for the held-up callback that scheduled it";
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

TEST(RealClock, TheStandbyWakesOnceATimerAndNobodyWakesItWhileTheFirstThreadRunsTimersOnTime) {
    // A timer every millisecond, each scheduled by the one before, as a stream's are, beside one
    // far off, as a host's watchdog. The stand-by is there for a first thread late by its whole
    // delay; it looks once for each timer, a delay after it was due, and the first thread's
    // callbacks, which schedule the next timer, do not wake it.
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
    // A loaded machine may make a few more (the first thread woken late, still in its callback
    // when the stand-by comes, or the stand-by itself late past several timers).
    EXPECT_LE(clock.standbyWakeups(), kTimers + kTimers / 10) << "more than one wake per timer";
    EXPECT_LE(clock.standbyNudges(), kTimers / 10) << "woken by the first thread's callbacks";
    EXPECT_TRUE(clock.cancel(farOff));
}

TEST(RealClock, TheStandbyRunsAnEarlierTimerWhoeverScheduledItWhileTheFirstThreadOversleeps) {
    // A far-off timer is pending, so a stand-by that slept for it would wake long after the test's
    // end: scheduling an earlier one wakes it, from another thread or from a callback of the first
    // thread's (which then oversleeps, as on a CPU not run).
    struct Case {
        const char* name;
        bool fromCallback;
    };
    for (const Case& c : {Case{"another thread", false}, Case{"a callback", true}}) {
        SCOPED_TRACE(c.name);
        RealClock clock({.standbyDelay = kMillisecond, .primaryOversleep = 60 * kSecond});
        const TimerId farOff = clock.schedule(clock.now() + 100 * kSecond, [] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the stand-by is asleep for it
        std::promise<void> ran;
        // Due well after it is scheduled, so the first thread, woken for it, is asleep again by then.
        auto scheduleEarlier = [&] {
            clock.schedule(clock.now() + 200 * kMillisecond, [&] { ran.set_value(); });
        };
        if (c.fromCallback)
            clock.schedule(0, scheduleEarlier);  // due at once: the first thread, woken for it, runs it
        else
            scheduleEarlier();
        ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_GE(clock.standbyTakeovers(), 1u);
        EXPECT_TRUE(clock.cancel(farOff));
    }
}

TEST(RealClock, TheTwoDispatchThreadsKeepToCpusOfTheirOwn) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one CPU: nothing to share out";
    // The first thread runs a timer due at once; the stand-by the next, which the first thread
    // oversleeps. Each notes the CPUs it may run on. The next is due well after it is scheduled, so
    // the first thread is asleep by then even when its CPU stalls in the callback; and the stand-by
    // waits long enough that a first thread slow to start still runs the first itself.
    RealClock clock({.standbyDelay = kSecond, .primaryOversleep = 60 * kSecond});
    std::vector<std::pair<std::thread::id, cpu_set_t>> seen;
    std::promise<void> done;
    auto note = [&] {
        cpu_set_t own;
        ASSERT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof own, &own), 0);
        seen.emplace_back(std::this_thread::get_id(), own);
    };
    clock.schedule(0, [&] {
        note();
        clock.schedule(clock.now() + 200 * kMillisecond, [&] {
            note();
            done.set_value();
        });
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_NE(seen[0].first, seen[1].first) << "one thread ran both timers";
    cpu_set_t shared, all;
    CPU_AND(&shared, &seen[0].second, &seen[1].second);
    CPU_OR(&all, &seen[0].second, &seen[1].second);
    EXPECT_EQ(CPU_COUNT(&shared), 0) << "a CPU both may run on";
    EXPECT_TRUE(CPU_EQUAL(&all, &allowed)) << "between them they use every CPU the process may";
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
