// What asiohost's report makes of a stream, on a clock of the test's own: the callbacks expected and
// how late they came over restarts and buffer changes, the streaming thread's lateness against the
// device's schedule, which glitch a stall of it explains, the round trip when
// a glitch moved it, and the driver's counters when another program cleared them meanwhile.
#include "callback_schedule.h"
#include "callback_timeline.h"
#include "counter_change.h"
#include "loopback_checker.h"
#include "stall_report.h"

#include <hvtest/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kBuffer = 64;
constexpr double kRate = 48000;
constexpr std::int64_t kPeriodNs = 1'333'333;  // 64 samples at 48 kHz

// Callbacks for periods 0..count-1 of one run, each on time but those `late` (period, ns).
CallbackTimeline timelineOf(std::int64_t count,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& late,
                            std::int64_t firstPeriod = 0) {
    CallbackTimeline timeline;
    timeline.reserve(static_cast<std::size_t>(count));
    timeline.startRun(1e9 * kBuffer / kRate);
    for (std::int64_t p = firstPeriod; p < firstPeriod + count; ++p) {
        std::int64_t at = 5'000'000'000 + p * kPeriodNs;
        for (const auto& [period, ns] : late)
            if (period == p) at += ns;
        timeline.recordAt(at, p * kBuffer, kBuffer);
    }
    timeline.finish();
    return timeline;
}

// Channel 0..9's input with the pattern `delay` samples late and `lost` samples of silence at `at`.
LoopbackChecker checked(std::uint64_t samples, std::uint64_t delay, std::uint64_t at, std::uint64_t lost,
                        std::int64_t shift = 0) {
    LoopbackChecker check;
    check.restart();
    std::vector<std::int32_t> block(kBuffer);
    for (std::uint64_t start = 0; start < samples; start += kBuffer) {
        for (int c = 0; c < kLoopbackChannels; ++c) {
            for (std::uint64_t i = 0; i < kBuffer; ++i) {
                const std::uint64_t n = start + i;
                const bool silent = n < delay || (n >= at && n < at + lost);
                const std::int64_t played = static_cast<std::int64_t>(n - delay) + (n >= at ? shift : 0);
                block[i] = silent ? 0 : loopbackSample(c, static_cast<std::uint64_t>(played));
            }
            check.check(c, block.data(), kBuffer);
        }
    }
    return check;
}

TEST(StreamReport, TheDriversRestartsAreCountedAndItsHaltsAreNoCallbacksLateness) {
    // Three halts of 305 ms, each ended by the driver's restart: a resync, and the position goes on
    // from the previous callback's. One callback 700 us late besides.
    struct Case {
        const char* what;
        bool positions;
        int restarts;
    } const cases[] = {{"with the device's sample positions", true, 3}, {"without them", false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CallbackSchedule schedule;
        schedule.start(kBuffer, kRate);
        std::int64_t at = 2'000'000'000;
        for (std::int64_t p = 0; p < 400; ++p) {
            if (p > 0 && p % 100 == 0) {
                at += 305'000'000;
                schedule.resyncRequested();
            }
            schedule.callback(at + (p == 50 ? 700'000 : 0), k.positions ? p * kBuffer : -1);
            at += kPeriodNs;
        }
        schedule.stop(at);
        EXPECT_EQ(schedule.driverRestarts(), k.restarts);
        EXPECT_NEAR(schedule.worstLatenessNs(), 700'000, 1000);
        EXPECT_NEAR(schedule.worstIntervalNs(), 305'000'000 + kPeriodNs, 1000);
        EXPECT_EQ(schedule.callbacks(), 400u);
        // The halts' periods were lost to the stream.
        EXPECT_NEAR(static_cast<double>(schedule.expectedCallbacks()), 400 + 3 * 305'000'000.0 / kPeriodNs,
                    2);
    }
}

TEST(StreamReport, PeriodsPassedOverLeaveTheLaterCallbacksOnTimeByTheirPositions) {
    // The driver passed over periods 10 to 14 and asked for a resync: the callbacks after them come
    // at their own places; counted, they would each be five periods late.
    CallbackSchedule schedule;
    schedule.start(kBuffer, kRate);
    for (std::int64_t p = 0; p < 30; ++p) {
        if (p >= 10 && p < 15) continue;
        if (p == 15) schedule.resyncRequested();
        schedule.callback(p * kPeriodNs, p * kBuffer);
    }
    EXPECT_EQ(schedule.driverRestarts(), 0);
    EXPECT_NEAR(schedule.worstLatenessNs(), 0, 100);
}

TEST(StreamReport, ALateFirstCallbackIsLateItselfAndSetsNoLaterOneEarly) {
    // The first callback of the stream, or the first after the driver's restart, comes 5 ms late;
    // 30 callbacks after it come 3 ms late. The report's worst lateness must say what its count of
    // late callbacks says.
    struct Case {
        const char* what;
        bool positions;
        std::int64_t restartAt;  // the period whose callback follows the driver's restart; -1: none
    } const cases[] = {{"the stream's first, with the device's sample positions", true, -1},
                       {"the stream's first, without them", false, -1},
                       {"the first after the driver's restart", true, 100}};
    constexpr std::int64_t kFirstLateNs = 5'000'000;
    constexpr std::int64_t kLaterLateNs = 3'000'000;
    constexpr std::int64_t kHaltNs = 305'000'000;
    constexpr std::int64_t kPeriods = 400;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CallbackSchedule schedule;
        schedule.start(kBuffer, kRate);
        CallbackTimeline timeline;
        timeline.reserve(kPeriods);
        timeline.startRun(1e9 * kBuffer / kRate);
        const std::int64_t first = std::max<std::int64_t>(k.restartAt, 0);
        std::int64_t at = 2'000'000'000;
        for (std::int64_t p = 0; p < kPeriods; ++p, at += kPeriodNs) {
            if (p == k.restartAt) {
                at += kHaltNs;
                schedule.resyncRequested();
            }
            const bool lateAfterFirst = p > first + 50 && p <= first + 80;
            const std::int64_t late = p == first ? kFirstLateNs : lateAfterFirst ? kLaterLateNs : 0;
            const std::int64_t position = k.positions ? p * kBuffer : -1;
            schedule.callback(at + late, position);
            timeline.recordAt(at + late, position, kBuffer, 0);
        }
        schedule.stop(at);
        timeline.finish();
        EXPECT_EQ(timeline.lateCount(kStallNs), 31u);
        ASSERT_NE(timeline.latest(), nullptr);
        EXPECT_NEAR(timeline.latest()->latenessNs, kFirstLateNs, 1000);
        EXPECT_NEAR(schedule.worstLatenessNs(), kFirstLateNs, 1000);
    }
}

TEST(StreamReport, TheCallbacksExpectedFollowThePeriodOfEachStartOfTheStream) {
    // 0.5 s at 64 samples, then the driver asked for a reset with 256: 0.5 s more.
    CallbackSchedule schedule;
    std::int64_t at = 1'000'000'000;
    std::uint64_t callbacks = 0;
    for (const std::int64_t buffer : {kBuffer, 4 * kBuffer}) {
        schedule.start(buffer, kRate);
        const auto period = static_cast<std::int64_t>(1e9 * static_cast<double>(buffer) / kRate);
        const std::int64_t first = at;
        for (std::int64_t p = 0; at < first + 500'000'000; ++p, at += period, ++callbacks)
            schedule.callback(at, p * buffer);
        schedule.stop(at);
        at += 20'000'000;  // the host's stop, dispose, create and start
    }
    EXPECT_EQ(schedule.callbacks(), callbacks);
    EXPECT_NEAR(static_cast<double>(schedule.expectedCallbacks()), static_cast<double>(callbacks), 2);
}

TEST(StreamReport, LatenessIsMeasuredFromTheMostPunctualCallbackOfTheDevicesSchedule) {
    // The first callback itself late, one stall, and periods the driver passed over (the
    // sample position jumps): none of them shifts the others' lateness.
    CallbackTimeline timeline;
    timeline.reserve(8);
    timeline.startRun(1e9 * kBuffer / kRate);
    const std::int64_t start = 1'000'000'000;
    timeline.recordAt(start + 300'000, 0, kBuffer);                              // period 0, 300 us late
    timeline.recordAt(start + kPeriodNs, kBuffer, kBuffer);                      // period 1, on time
    timeline.recordAt(start + 2 * kPeriodNs + 4'000'000, 2 * kBuffer, kBuffer);  // 4 ms late
    // 3 and 4 passed over, with no wait for a processor meanwhile (this thread's own would count).
    timeline.recordAt(start + 5 * kPeriodNs, 5 * kBuffer, kBuffer, 0);
    timeline.finish();
    const auto& c = timeline.callbacks();
    ASSERT_EQ(c.size(), 4u);
    // Within the rounding of a period to whole nanoseconds.
    EXPECT_NEAR(c[0].latenessNs, 300'000, 10);
    EXPECT_NEAR(c[1].latenessNs, 0, 10);
    EXPECT_NEAR(c[2].latenessNs, 4'000'000, 10);
    EXPECT_NEAR(c[3].latenessNs, 0, 10);
    EXPECT_EQ(c[3].period, 5);
    ASSERT_NE(timeline.latest(), nullptr);
    EXPECT_EQ(timeline.latest()->period, 2);
    EXPECT_EQ(timeline.lateCount(kStallNs), 1u);
    EXPECT_NE(hostThreadSummary(timeline).find("woke at most 4000 us late"), std::string::npos)
        << hostThreadSummary(timeline);

    // The driver completes input in 1 ms requests: a callback up to 1 ms behind is no stall.
    timeline.setCompletionGridNs(1'000'000);
    timeline.finish();
    EXPECT_NEAR(timeline.callbacks()[0].latenessNs, 0, 10);
    EXPECT_NEAR(timeline.callbacks()[2].latenessNs, 3'000'000, 10);
}

TEST(StreamReport, PeriodsPassedOverAreTheThreadsStallOnlyWhenItWaitedForAProcessorMeanwhile) {
    // The driver played periods 3 and 4 in the thread's place; the callback of period 5 comes on
    // time. Held off the processors for 9 ms meanwhile, the thread missed them; otherwise the
    // driver's own timeline jumped (its host stalled), which is no lateness of this thread.
    struct Case {
        std::int64_t waitedNs;
        std::size_t stalls;
    } const cases[] = {{9'000'000, 1}, {100'000, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.waitedNs);
        CallbackTimeline timeline;
        timeline.reserve(8);
        timeline.startRun(1e9 * kBuffer / kRate);
        for (const std::int64_t p : {0, 1, 2, 5, 6})
            timeline.recordAt(p * kPeriodNs, p * kBuffer, kBuffer, p == 5 ? k.waitedNs : 0);
        timeline.finish();
        const auto& c = timeline.callbacks();
        ASSERT_EQ(c.size(), 5u);
        EXPECT_EQ(c[3].passedOver, 2);
        EXPECT_EQ(c[4].passedOver, 0);
        EXPECT_EQ(timeline.lateCount(kStallNs), k.stalls);
        EXPECT_NEAR(c[3].latenessNs, k.waitedNs, 10) << "as long as it waited, whether a stall or not";
    }
}

TEST(StreamReport, ADeviceThatFellBehindForGoodIsNoLatenessOfTheThreadAfterwards) {
    // From period 1000 on every callback comes 8 ms after its place on the schedule (the driver
    // host stalled and the device's timeline went on from there); a 3 ms stall at period 3000.
    CallbackTimeline timeline;
    timeline.reserve(4000);
    timeline.startRun(1e9 * kBuffer / kRate);
    for (std::int64_t p = 0; p < 4000; ++p) {
        std::int64_t at = p * kPeriodNs + (p >= 1000 ? 8'000'000 : 0) + (p == 3000 ? 3'000'000 : 0);
        timeline.recordAt(at, p * kBuffer, kBuffer);
    }
    timeline.finish();
    EXPECT_EQ(timeline.lateCount(kStallNs), 1u);
    ASSERT_NE(timeline.latest(), nullptr);
    EXPECT_EQ(timeline.latest()->period, 3000);
    EXPECT_NEAR(timeline.latest()->latenessNs, 3'000'000, 1000);
}

TEST(StreamReport, EachGlitchIsMatchedToAStallOfTheStreamingThreadOrSaidToHaveNone) {
    // A 64-sample gap at input sample 6400 + 200 (the round trip 200): its output was written by
    // the callback of period 100 and taken in by that of 103.
    const LoopbackChecker loopback = checked(20'000, 200, 6600, 64);
    ASSERT_EQ(loopback.glitchStarts().size(), 1u) << "one place, on ten channels";
    struct Case {
        const char* what;
        std::int64_t latePeriod, lateNs;
        bool explained;
    } const cases[] = {
        {"a 5 ms stall of the callback that wrote the lost output", 100, 5'000'000, true},
        {"a stall of the callback that took it in", 103, 3'000'000, true},
        {"a stall long before", 40, 9'000'000, false},
        {"a stall under the threshold", 101, 1'500'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CallbackTimeline timeline = timelineOf(300, {{c.latePeriod, c.lateNs}});
        const auto explanations = explainGlitches(loopback, timeline, kBuffer, kRate);
        ASSERT_EQ(explanations.size(), 1u);
        EXPECT_EQ(explanations[0].explained, c.explained) << explanations[0].text;
        EXPECT_NE(explanations[0].text.find("input sample 6600"), std::string::npos) << explanations[0].text;
        if (!c.explained) {
            EXPECT_NE(explanations[0].text.find("nothing the host measured explains it"), std::string::npos)
                << explanations[0].text;
        }
    }
}

TEST(StreamReport, AGlitchNoStallExplainsNamesTheErrorsTheDriverCountedOverTheStream) {
    const LoopbackChecker loopback = checked(20'000, 200, 6600, 64);
    DeviceStatus start{};
    CounterTracker counters(start);
    DeviceStatus now{};
    now.inputUsbErrors = 3;
    now.outputUnderruns = 1;
    counters.update(now);
    ASSERT_EQ(counters.errorsCounted(), "input USB errors 3, underruns 1");
    struct Case {
        const char* what;
        std::int64_t lateNs;
        const char* counted;  // in the glitch's line; null: none
    } const cases[] = {
        {"no stall", 0, "; the driver counted input USB errors 3, underruns 1 over the stream"},
        {"a stall of the callback that wrote the lost output", 5'000'000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CallbackTimeline timeline = timelineOf(300, {{100, c.lateNs}});
        const auto explanations =
            explainGlitches(loopback, timeline, kBuffer, kRate, counters.errorsCounted());
        ASSERT_EQ(explanations.size(), 1u);
        const std::string& text = explanations[0].text;
        if (c.counted)
            EXPECT_NE(
                text.find(std::string("nothing the host measured explains it (its streaming thread woke at "
                                      "most 0 us late around it)") +
                          c.counted),
                std::string::npos)
                << text;
        else
            EXPECT_EQ(text.find("the driver counted"), std::string::npos) << text;
    }
    // Another program cleared them meanwhile: what they had counted before is lost.
    now = {};
    now.outputUsbErrors = 2;
    counters.update(now);
    EXPECT_EQ(counters.errorsCounted(), "at least input USB errors 3, output USB errors 2, underruns 1");
    EXPECT_EQ(CounterTracker(start).errorsCounted(), "");
}

TEST(StreamReport, TheTimeLineNamesEachGlitchsCallbacksByTheirPlaceInTheRunWhateverTheDevicesPeriods) {
    // The device was at period 1000 when the stream's first callback came: the glitch's output
    // went out with the run's callback 100 (less two) and came back in with its callback 103.
    const LoopbackChecker loopback = checked(20'000, 200, 6600, 64);
    const CallbackTimeline timeline = timelineOf(300, {}, 1000);
    const auto explanations = explainGlitches(loopback, timeline, kBuffer, kRate);
    hv::test::TempDir dir("hvasiohost");
    ASSERT_TRUE(timeline.write(dir.file("timeline.txt")));
    ASSERT_TRUE(appendGlitchWindows(dir.file("timeline.txt"), explanations));
    std::ifstream file(dir.file("timeline.txt"));
    std::string line, last;
    std::size_t callbacks = 0;
    while (std::getline(file, line)) {
        if (line.rfind("glitch", 0) == 0)
            last = line;
        else if (line[0] != '#')
            ++callbacks;
    }
    EXPECT_EQ(callbacks, 300u);
    EXPECT_EQ(last, "glitch 0 98 103 6600");
    EXPECT_FALSE(appendGlitchWindows(dir.file("no-such-folder/timeline.txt"), explanations));
}

TEST(StreamReport, TheRoundTripIsTheOneTheStreamHadWithTheLaterOneBesideIt) {
    // 512 samples lost for good: the pattern comes back 512 samples earlier after the glitch.
    const LoopbackChecker moved = checked(20'000, 841, 8000, 64, 512);
    EXPECT_EQ(moved.delay(), 841);
    EXPECT_EQ(moved.latestDelay(), 841 - 512);
    const LoopbackChecker steady = checked(20'000, 841, 8000, 64);
    EXPECT_EQ(steady.delay(), 841);
    EXPECT_EQ(steady.latestDelay(), 841);
}

TEST(StreamReport, CountersClearedDuringTheStreamAreCountedOnNeverWrappedRound) {
    DeviceStatus start{};
    start.inputUsbErrors = 4'000'000'000u;
    start.outputUnderruns = 9;
    CounterTracker counters(start);
    const auto read = [](std::uint32_t inputUsbErrors, std::uint32_t underruns) {
        DeviceStatus status{};
        status.inputUsbErrors = inputUsbErrors;
        status.outputUnderruns = underruns;
        return status;
    };
    counters.update(read(4'000'000'000u, 12));
    EXPECT_EQ(counters.counted().outputUnderruns, 3u);
    EXPECT_FALSE(counters.cleared());
    counters.update(read(0, 1));  // the panel cleared them; one underrun since
    counters.update(read(2, 5));
    EXPECT_EQ(counters.counted().outputUnderruns, 8u);
    EXPECT_EQ(counters.counted().inputUsbErrors, 2u);
    EXPECT_TRUE(counters.cleared());
    const std::string line = counters.describe("idle");
    EXPECT_NE(
        line.find(
            "driver: input USB errors 2, output USB errors 0, input data errors 0, underruns 8; now idle"),
        std::string::npos)
        << line;
    EXPECT_NE(line.find("cleared the counters during the stream"), std::string::npos) << line;
}

}  // namespace
