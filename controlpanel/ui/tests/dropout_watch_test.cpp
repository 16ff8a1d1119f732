// The drop-out watch as poll sequences: the counters the driver reports at each poll, the state it
// starts from, and the state after the last poll.
#include "dropout_watch.h"

#include "info_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One poll in the order the case lists use, so {0, 20} is 20 USB I/O errors and {0, 0, 11} is 11
// data errors.
struct Counters {
    std::uint32_t underruns = 0;
    std::uint32_t usbErrors = 0;  // reported as input errors, output errors 1 in 3
    std::uint32_t dataErrors = 0;
};

DeviceStatus statusOf(const Counters& c) {
    DeviceStatus status{};
    status.outputUnderruns = c.underruns;
    status.outputUsbErrors = c.usbErrors / 3;
    // The split keeps the total: 20 errors become 6 output and 14 input, and the watch counts 20.
    status.inputUsbErrors = c.usbErrors - c.usbErrors / 3;
    status.inputDataErrors = c.dataErrors;
    return status;
}

struct Sequence {
    const char* what;
    int startState;
    std::vector<Counters> polls;
    int endState;
};

// The first poll only sets the baselines; each later one is observed and then judged against the
// carried state, so startState tests which alarms may displace a standing one.
int run(const Sequence& s) {
    DropoutWatch watch;
    watch.takeBaselines(statusOf(s.polls.front()));
    int state = s.startState;
    for (std::size_t i = 1; i < s.polls.size(); ++i) {
        watch.observe(statusOf(s.polls[i]));
        watch.detect(state);
    }
    return state;
}

// An alarm needs more than 10 new events within the last five increments: 11 over five polls
// alarms, exactly 10 does not, and 11 over six polls does not either, since its last five
// increments add up to 10. Underruns beat USB I/O errors in the same poll and replace a
// within-buffer latency state, but leave the latency alarm standing.
TEST(DropoutWatch, PollSequences) {
    const Sequence sequences[] = {
        {"11 underruns in five polls", 0, {{}, {3}, {6}, {9}, {11}}, kUnderrunDropouts},
        {"exactly 10 underruns", 0, {{}, {3}, {6}, {9}, {10}}, kNothingToReport},
        {"11 underruns spread over six polls", 0, {{}, {1}, {3}, {5}, {7}, {9}, {11}}, kNothingToReport},
        {"underruns while the latency test runs", kLatencyWithinBuffer, {{}, {11}}, kUnderrunDropouts},
        {"USB I/O errors", 0, {{}, {0, 20}}, kUsbIoDropouts},
        {"underruns before USB I/O errors", 0, {{}, {11, 11}}, kUnderrunDropouts},
        {"data errors", 0, {{}, {0, 0, 11}}, kUsbDataErrors},
        {"data errors while underruns stand", kUnderrunDropouts, {{}, {0, 0, 50}}, kUnderrunDropouts},
        {"USB I/O errors while underruns stand", kUnderrunDropouts, {{}, {0, 50}}, kUnderrunDropouts},
        {"underruns while the latency alarm stands", kLatencyBeyondBuffer, {{}, {50}}, kLatencyBeyondBuffer},
        // Decided: a counter that went down was cleared elsewhere and counts as no increase.
        {"a counter going down", 0, {{1000, 1000, 1000}, {0, 0, 0}, {5, 5, 5}}, kNothingToReport},
        {"growth after going down still counts", 0, {{1000}, {0}, {12}}, kUnderrunDropouts},
    };
    // After a drop the lower value is the new reference: 1000, 0, 12 counts 12 and alarms.
    for (const auto& s : sequences) EXPECT_EQ(run(s), s.endState) << s.what;
}

TEST(DropoutWatch, HistoriesKeepFivePollsAndAResetEmptiesOneCounter) {
    DropoutWatch watch;
    watch.takeBaselines(statusOf({}));
    for (std::uint32_t n = 1; n <= 7; ++n) watch.observe(statusOf({n * 2, n, n * 3}));
    // Seven polls adding 2 underruns each keep only the last five increments; the USB baseline
    // follows the latest reading, 2 + 5 = 7.
    EXPECT_EQ(watch.history(DropoutWatch::kUnderruns), (std::deque<std::uint32_t>{2, 2, 2, 2, 2}));
    EXPECT_EQ(watch.baseline(DropoutWatch::kUsbIo), 7u);

    // The reset touches one counter only: its history and baseline go, while the data-error
    // history keeps its five entries.
    watch.reset(DropoutWatch::kUsbIo);
    EXPECT_TRUE(watch.history(DropoutWatch::kUsbIo).empty());
    EXPECT_EQ(watch.baseline(DropoutWatch::kUsbIo), 0u);
    EXPECT_EQ(watch.history(DropoutWatch::kDataErrors).size(), 5u);
    // From the zero baseline the counter's whole value is new.
    watch.observe(statusOf({14, 11, 21}));
    // 11 USB errors over a zero baseline is more than 10, so it alarms.
    EXPECT_TRUE(watch.alarmed(DropoutWatch::kUsbIo));
}

TEST(DropoutWatch, StateMessages) {
    const struct {
        int state;
        std::uint32_t usbMs;
        InfoMessage message;
    } cases[] = {
        {kNothingToReport, 2, {kLevelOk, kInfoConnected}},
        {kLatencyWithinBuffer, 2, {kLevelOk, kInfoNoProblems}},
        {kUnderrunDropouts, 3, {kLevelError, kInfoDropoutsRaiseBuffer}},
        {kUnderrunDropouts, 4, {kLevelError, kInfoDropoutsUnsuitable}},
        {kUsbIoDropouts, 2, {kLevelError, kInfoDropoutsRaiseBuffer}},
        {kUsbIoDropouts, 4, {kLevelError, kInfoDropoutsUnsuitable}},
        {kUsbDataErrors, 4, {kLevelError, kInfoUsbDataErrors}},
        {kLatencyBeyondBuffer, 3, {kLevelError, kInfoLatencyRaiseBuffer}},
        {kLatencyBeyondBuffer, 4, {kLevelError, kInfoLatencyUnsuitable}},
    };
    // For underruns, USB I/O and latency, a 3-ms buffer asks to raise it and 4 ms is called
    // unsuitable; data errors have a message of their own.
    for (const auto& c : cases) EXPECT_EQ(diagnosticMessage(c.state, c.usbMs), c.message) << c.state;

    // The limit is the buffer in microseconds: 2001 µs is beyond 2 ms, 2000 within.
    EXPECT_EQ(latencyState(2001, 2), kLatencyBeyondBuffer);
    EXPECT_EQ(latencyState(2000, 2), kLatencyWithinBuffer);
}

}  // namespace
