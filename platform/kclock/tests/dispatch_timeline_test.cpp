#include <kclock/real_clock.h>

#include <hvtest/temp_dir.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hv::kclock {
namespace {

struct Line {
    int thread = -1;
    long long late = 0, took = 0, ran = 0, wokeLate = 0, lock = 0;
    std::string what;
};

std::vector<Line> readTimeline(const std::string& path) {
    std::vector<Line> lines;
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        Line line;
        double time;
        int cpu;
        long long waitedBefore, waitedDuring;
        fields >> time >> line.thread >> cpu >> line.late >> line.took >> line.ran >> waitedBefore >>
            waitedDuring >> line.wokeLate >> line.lock >> line.what;
        EXPECT_FALSE(fields.fail()) << text;
        lines.push_back(line);
    }
    return lines;
}

// Runs `count` callbacks one after the other, each scheduled 50 ms after the previous one ran: far
// enough ahead that the dispatch thread, woken by the scheduling, goes back to sleep until it is
// due even on a loaded machine, rather than finding it due already (a callback with no sleep
// before it records no wake-up lateness).
void runCallbacks(RealClock& clock, int count, std::chrono::microseconds work) {
    for (int i = 0; i < count; ++i) {
        std::promise<void> ran;
        clock.schedule(clock.now() + 50 * kMillisecond, [&] {
            std::this_thread::sleep_for(work);
            ran.set_value();
        });
        ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
}

TEST(RealClockTimeline, RecordsTheNewestCallbacksWithHowLateTheThreadCameBackAndHowLongEachTook) {
    // The first thread comes back 3 ms late from every sleep, as on a machine slow to wake it.
    RealClock clock({.standbyDelay = -1, .primaryOversleep = 3 * kMillisecond});
    test::TempDir dir("hvkclock");
    runCallbacks(clock, 2, std::chrono::microseconds(0));  // before the recording: not in it
    clock.startTimeline(2);
    runCallbacks(clock, 3, std::chrono::microseconds(1500));
    ASSERT_TRUE(clock.writeTimeline(dir.file("timeline.txt")));

    const std::vector<Line> lines = readTimeline(dir.file("timeline.txt"));
    ASSERT_EQ(lines.size(), 2u) << "the newest two of the three recorded";
    for (const Line& line : lines) {
        EXPECT_EQ(line.thread, 0);
        EXPECT_GE(line.late, 3000);
        EXPECT_GE(line.wokeLate, 3000) << "the lateness is the sleep's, not the lock's";
        EXPECT_LE(line.wokeLate, line.late);
        EXPECT_GE(line.lock, 0);
        EXPECT_GE(line.took, 1500);
        EXPECT_GE(line.ran, 0);
        EXPECT_NE(line.what.find("runCallbacks"), std::string::npos) << "named by where it was scheduled";
    }

    // Written, the recording is over: what runs afterwards is not kept.
    runCallbacks(clock, 1, std::chrono::microseconds(0));
    ASSERT_TRUE(clock.writeTimeline(dir.file("after.txt")));
    EXPECT_TRUE(readTimeline(dir.file("after.txt")).empty());
    EXPECT_FALSE(clock.writeTimeline(dir.file("no-such-folder/timeline.txt")));
}

}  // namespace
}  // namespace hv::kclock
