// Idle timers: period rounding, delivery and skipping on one-tick steps, priority order, the one
// thread timer that runs while entries exist, and removal while an entry is being delivered,
// also from runs nested in a delivery (a modal loop).
#include "uia_test_support.h"

#include <uia/events.h>
#include <uia/idle_timer.h>

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

using HV::UIA::IdleTickData;
using HV::UIA::IdleTimerEntry;

// A target that logs "name@tick" for every idle tick it receives and may act during it.
class Recorder : public HV::UIA::EventTarget {
public:
    Recorder(std::string name, std::vector<std::string>* log, const int* tick)
        : name_(std::move(name)), log_(log), tick_(tick) {}

    std::function<void(IdleTimerEntry*)> onTick;
    std::vector<int> periods;
    std::vector<std::uintptr_t> elapsed;

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        if (code != HV::UIA::Event::kIdleTick) return false;
        auto* tick = static_cast<IdleTickData*>(data);
        log_->push_back(name_ + "@" + std::to_string(*tick_));
        periods.push_back(tick->periodMs);
        elapsed.push_back(extra);
        if (onTick) onTick(tick->entry);
        return true;
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
    const int* tick_;
};

class IdleTimers : public ::testing::Test {
protected:
    void SetUp() override {
        app = new HV::UIA::test::TestApp;
        ASSERT_TRUE(module.setApplication(app));
    }

    // One run of the timers, as the thread timer or the loop's guard would do it.
    void tick() {
        ++tickNumber;
        app->runIdleTimers();
    }

    std::vector<IdleTimerEntry*> entries() const {
        std::vector<IdleTimerEntry*> out;
        for (IdleTimerEntry* e = app->firstIdleTimer(); e; e = e->next) out.push_back(e);
        return out;
    }

    HV::UIA::test::TempRoot root;
    HV::UIA::test::FakeClock clock;
    HV::UIA::test::TestModule module;
    HV::UIA::test::TestApp* app = nullptr;
    std::vector<std::string> log;
    int tickNumber = 0;
};

TEST_F(IdleTimers, RequestedPeriodsRoundToTheNearestTick) {
    const std::map<int, int> cases = {
        {INT_MIN, 40}, {-5, 40},   {0, 40},    {1, 40},    {40, 40},
        {59, 40},      {60, 40},   {61, 80},   {99, 80},   {100, 80},
        {101, 120},    {800, 800}, {819, 800}, {821, 840}, {INT_MAX, 2147483640},
    };
    Recorder target("t", &log, &tickNumber);
    for (auto [requested, expected] : cases) {
        SCOPED_TRACE(requested);
        EXPECT_EQ(HV::UIA::adjustTimerPeriod(requested, 40), expected);
        IdleTimerEntry* entry = target.startTimer(requested, 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->period, expected);
        EXPECT_EQ(entry->remaining, expected);
        target.stopTimer(entry);
    }
}

// Unrounded periods (addIdleTimer) on 40 ms ticks: an entry is delivered when its remaining time
// runs out, unless it overshot by more than half a tick, which skips and carries the overshoot.
TEST_F(IdleTimers, DeliveriesAndSkipsOnWholeTicks) {
    struct Case {
        int period;
        std::vector<int> deliveredOn;  // tick numbers among the first twelve
    };
    const Case cases[] = {
        {40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {80, {2, 4, 6, 8, 10, 12}},
        {120, {3, 6, 9, 12}},
        {30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},  // overshoot 10: 2 x 10 <= 40
        {20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},  // overshoot 20: exactly half a tick
        {50, {3, 6, 9, 12}},                            // -30 skipped, 20 carried, then -20 delivered
        {60, {2, 4, 6, 8, 10, 12}},
        {70, {2, 4, 6, 8, 10, 12}},
        {90, {5, 10}},
        {10, {}},  // always more than half a tick over: never delivered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        log.clear();
        tickNumber = 0;
        Recorder target("t", &log, &tickNumber);
        IdleTimerEntry* entry = app->addIdleTimer(&target, c.period, 0);
        std::vector<std::string> expected;
        for (int n : c.deliveredOn) expected.push_back("t@" + std::to_string(n));
        for (int i = 0; i < 12; ++i) tick();
        EXPECT_EQ(log, expected);
        EXPECT_EQ(target.periods, std::vector<int>(c.deliveredOn.size(), c.period));
        EXPECT_EQ(target.elapsed, std::vector<std::uintptr_t>(c.deliveredOn.size(), 40));
        // However long it runs, what is carried stays within one period (no drift towards overflow).
        for (int i = 0; i < 5000; ++i) {
            tick();
            ASSERT_GT(entry->remaining, 0);
            ASSERT_LE(entry->remaining, c.period);
        }
        app->removeIdleTimer(entry);
    }
}

TEST_F(IdleTimers, HigherPriorityFirstEqualPrioritiesInInsertionOrder) {
    Recorder a("a", &log, &tickNumber), b("b", &log, &tickNumber), c("c", &log, &tickNumber),
        d("d", &log, &tickNumber);
    a.startTimer(40, 0);
    b.startTimer(40, 5);
    c.startTimer(40, 0);
    d.startTimer(40, -1);
    tick();
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"b@1", "a@1", "c@1", "d@1", "b@2", "a@2", "c@2", "d@2"}));
}

TEST_F(IdleTimers, StoppingOnlyAffectsTheTargetsOwnEntries) {
    Recorder a("a", &log, &tickNumber), b("b", &log, &tickNumber);
    IdleTimerEntry* entry = a.startTimer(40, 0);
    b.stopTimer(entry);
    b.stopTimer(nullptr);
    EXPECT_EQ(entries(), std::vector<IdleTimerEntry*>{entry});
    a.stopTimer(entry);
    EXPECT_TRUE(entries().empty());
}

// A window that closes on its tick: it stops its timer and deletes itself inside the delivery.
class ClosesOnTick : public HV::UIA::EventTarget {
public:
    explicit ClosesOnTick(std::vector<std::string>* log) : log_(log) {}
    IdleTimerEntry* entry = nullptr;

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t) override {
        if (code != HV::UIA::Event::kIdleTick) return false;
        auto* tick = static_cast<IdleTickData*>(data);
        log_->push_back("closes");
        stopTimer(tick->entry);
        EXPECT_TRUE(tick->entry->removed);
        EXPECT_EQ(HV::UIA::Application::instance()->firstIdleTimer(), tick->entry)
            << "still linked while it is being delivered";
        delete this;
        return true;
    }

private:
    std::vector<std::string>* log_;
};

// The entry goes right after its delivery returns and nothing touches the deleted target again
// (ASan watches it).
TEST_F(IdleTimers, AnEntryStoppedInItsOwnDeliveryIsFreedAfterIt) {
    auto* closing = new ClosesOnTick(&log);
    Recorder other("other", &log, &tickNumber);
    closing->entry = closing->startTimer(40, 1);
    IdleTimerEntry* kept = other.startTimer(40, 0);
    tick();
    tick();
    EXPECT_EQ(log, (std::vector<std::string>{"closes", "other@1", "other@2"}));
    EXPECT_EQ(entries(), std::vector<IdleTimerEntry*>{kept});
}

// A delivery that runs a modal loop: the nested loop runs the timers again while the outer
// delivery is still in progress; stopping timers there must neither free an entry that is being
// delivered nor let a stopped timer be delivered again.
TEST_F(IdleTimers, StoppingTimersInsideANestedRun) {
    enum class Stop { SelfThenNest, OtherStopsItInNest, ItselfInNestedDelivery, NextOneUnbusy };
    struct Case {
        Stop stop;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // a stops its own timer, then nests: the nested run skips a.
        {Stop::SelfThenNest, {"a@1", "b@1", "c@1", "b@1", "c@1", "b@2", "c@2"}},
        // a nests; b's handler in the nested run stops a's timer: a is not delivered again.
        {Stop::OtherStopsItInNest, {"a@1", "a@1", "b@1", "c@1", "b@1", "c@1", "b@2", "c@2"}},
        // a nests; a's nested delivery stops a: the outer delivery still holds it.
        {Stop::ItselfInNestedDelivery, {"a@1", "a@1", "b@1", "c@1", "b@1", "c@1", "b@2", "c@2"}},
        // a stops b (not being delivered): b goes at once, c follows a in the same run.
        {Stop::NextOneUnbusy, {"a@1", "c@1", "a@2", "c@2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stop));
        log.clear();
        tickNumber = 0;
        Recorder a("a", &log, &tickNumber), b("b", &log, &tickNumber), cc("c", &log, &tickNumber);
        IdleTimerEntry* ea = a.startTimer(40, 2);
        IdleTimerEntry* eb = b.startTimer(40, 1);
        IdleTimerEntry* ec = cc.startTimer(40, 0);
        int depth = 0;
        a.onTick = [&](IdleTimerEntry* entry) {
            ++depth;
            switch (c.stop) {
                case Stop::SelfThenNest:
                    if (depth == 1) {
                        a.stopTimer(entry);
                        app->runIdleTimers();
                    }
                    break;
                case Stop::OtherStopsItInNest:
                    if (depth == 1) app->runIdleTimers();
                    break;
                case Stop::ItselfInNestedDelivery:
                    if (depth == 1) {
                        app->runIdleTimers();
                    } else {
                        a.stopTimer(entry);
                        EXPECT_EQ(entry->busy, 2);
                    }
                    break;
                case Stop::NextOneUnbusy:
                    if (tickNumber == 1) b.stopTimer(eb);
                    break;
            }
            --depth;
        };
        b.onTick = [&](IdleTimerEntry*) {
            if (c.stop == Stop::OtherStopsItInNest && depth == 1) a.stopTimer(ea);  // b closes a
        };
        tick();
        tick();
        EXPECT_EQ(log, c.expected);
        const auto left = entries();
        if (c.stop == Stop::NextOneUnbusy) {
            EXPECT_EQ(left, (std::vector<IdleTimerEntry*>{ea, ec}));
        } else {
            EXPECT_EQ(left, (std::vector<IdleTimerEntry*>{eb, ec}));
        }
        for (IdleTimerEntry* e : left) e->target->stopTimer(e);
    }
}

TEST_F(IdleTimers, TheThreadTimerRunsExactlyWhileEntriesExist) {
    Recorder a("a", &log, &tickNumber), b("b", &log, &tickNumber);
    EXPECT_EQ(app->tickTimerId(), 0u);
    IdleTimerEntry* ea = a.startTimer(40, 0);
    const UINT_PTR first = app->tickTimerId();
    EXPECT_NE(first, 0u);
    IdleTimerEntry* eb = b.startTimer(80, 0);
    EXPECT_EQ(app->tickTimerId(), first) << "one thread timer for all entries";
    a.stopTimer(ea);
    EXPECT_EQ(app->tickTimerId(), first);
    b.stopTimer(eb);
    EXPECT_EQ(app->tickTimerId(), 0u);
    // The killed timer no longer fires.
    HV::UIA::test::FakeClock::advance(200);
    HV::UIA::test::pumpMessages();
    EXPECT_TRUE(log.empty());

    // Removing the last entry while it is being delivered stops the timer once it is unlinked.
    ea = a.startTimer(40, 0);
    EXPECT_NE(app->tickTimerId(), 0u);
    a.onTick = [&](IdleTimerEntry* entry) {
        a.stopTimer(entry);
        EXPECT_NE(app->tickTimerId(), 0u);
    };
    tick();
    EXPECT_EQ(app->tickTimerId(), 0u);
    EXPECT_TRUE(entries().empty());
}

// The 40 ms thread timer is what runs the timers: each WM_TIMER is one tick.
TEST_F(IdleTimers, WmTimerRunsOneTickPerExpiry) {
    Recorder fast("fast", &log, &tickNumber), slow("slow", &log, &tickNumber);
    fast.startTimer(40, 0);
    slow.startTimer(80, 0);
    for (tickNumber = 1; tickNumber <= 4; ++tickNumber) {
        HV::UIA::test::FakeClock::advance(40);
        HV::UIA::test::pumpMessages();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"fast@1", "fast@2", "slow@2", "fast@3", "fast@4", "slow@4"}));
    EXPECT_EQ(HV::UIA::DETAIL::lastIdleTimerRun(), HV::UIA::test::FakeClock::nowMs() * 10000);

    // A late thread timer still counts as one tick, and a foreign id runs nothing.
    log.clear();
    tickNumber = 5;
    HV::UIA::test::FakeClock::advance(400);
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"fast@5"}));
    HV::UIA::idleTimerProc(nullptr, WM_TIMER, app->tickTimerId() + 1, 0);
    EXPECT_EQ(log.size(), 1u);
}

// After a failed start the application's exit runs twice; with entries still listed it stops the
// timer once and the entries are freed with the application (ASan checks the leak and the kill).
TEST_F(IdleTimers, ExitStopsTheTimerAndIsSafeToRepeat) {
    Recorder a("a", &log, &tickNumber);
    a.startTimer(40, 0);
    a.startTimer(120, 3);
    app->exitInstance(false);
    EXPECT_EQ(app->tickTimerId(), 0u);
    app->exitInstance(false);
    EXPECT_EQ(app->tickTimerId(), 0u);
    HV::UIA::test::FakeClock::advance(200);
    HV::UIA::test::pumpMessages();
    EXPECT_TRUE(log.empty());
    module.deleteApplication();
    EXPECT_EQ(HV::UIA::Application::instance(), nullptr);
}

}  // namespace
