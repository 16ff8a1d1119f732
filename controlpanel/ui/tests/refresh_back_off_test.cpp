// The back-off of device refreshes: which polls talk to the device after time-outs, and how an
// answer ends it.
#include "refresh_back_off.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// One character per poll: '.' skipped, 'o' sent and answered, 'x' sent and timed out.
std::string polls(RefreshBackOff& backOff, const std::string& answers) {
    std::string seen;
    std::size_t next = 0;
    while (next < answers.size()) {
        if (!backOff.due()) {
            seen += '.';
            continue;
        }
        backOff.beginRefresh();
        const bool answered = answers[next++] == 'o';
        backOff.record(answered, answered ? 1ms : 500ms);
        seen += answered ? 'o' : 'x';
    }
    return seen;
}

TEST(RefreshBackOff, SkipsTwiceAsManyPollsAfterEachTimeOutUpToALimit) {
    RefreshBackOff backOff(500ms);
    EXPECT_EQ(polls(backOff, "ooxxxxxx"), "oox..x....x........x................x................x");
    EXPECT_TRUE(backOff.backingOff());
    EXPECT_EQ(polls(backOff, "oo"), "................oo");
    EXPECT_FALSE(backOff.backingOff());
}

TEST(RefreshBackOff, AQuickFailureIsAnAnswerAndARefreshStopsAtItsFirstTimeOut) {
    RefreshBackOff backOff(500ms);
    backOff.beginRefresh();
    backOff.record(false, 2ms);
    EXPECT_FALSE(backOff.backingOff());
    EXPECT_FALSE(backOff.silentInThisRefresh());

    int sent = 0;
    const auto timesOut = [&] {
        ++sent;
        return false;
    };
    backOff.record(false, 460ms);
    EXPECT_TRUE(backOff.silentInThisRefresh());
    EXPECT_FALSE(backOff.ask(timesOut));
    EXPECT_EQ(sent, 0);
    backOff.beginRefresh();
    EXPECT_TRUE(backOff.ask([] { return true; }));
    EXPECT_FALSE(backOff.backingOff());
}

}  // namespace
