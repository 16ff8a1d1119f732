// What asiohost's report says of the device a stream ran on, read by a scripted device: the
// counters over the stream, and a device unplugged and plugged in again meanwhile (a new device
// to the driver, whose counters start from zero).
#include "device_watch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <optional>
#include <ostream>
#include <string>

namespace {

std::optional<DeviceStatus> underruns(std::uint32_t count) {
    DeviceStatus status{};
    status.processingState = kProcessingStreaming;
    status.outputUnderruns = count;
    return status;
}

constexpr std::optional<DeviceStatus> kNoAnswer = std::nullopt;

// The device's answers in turn, one for each read, and whether a reopen finds one.
struct ScriptedDevice {
    std::deque<std::optional<DeviceStatus>> reads;
    std::deque<bool> reopens;

    DeviceWatch watch() {
        return DeviceWatch(
            [this] {
                if (reads.empty()) return kNoAnswer;
                const std::optional<DeviceStatus> read = reads.front();
                reads.pop_front();
                return read;
            },
            [this] {
                const bool found = !reopens.empty() && reopens.front();
                if (!reopens.empty()) reopens.pop_front();
                return found;
            });
    }
};

struct Case {
    const char* what;
    std::deque<std::optional<DeviceStatus>> reads;  // at the start, then one a poll
    std::deque<bool> reopens;
    int polls;
    std::string presence;
    std::string underrunsLine;
    std::string driverLine;  // its start; empty: none
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

class DeviceWatchReport : public testing::TestWithParam<Case> {};

TEST_P(DeviceWatchReport, SaysWhatBecameOfTheDeviceAndItsCounters) {
    const Case& c = GetParam();
    ScriptedDevice device{c.reads, c.reopens};
    DeviceWatch watch = device.watch();
    for (int i = 0; i < c.polls; ++i) watch.poll();
    EXPECT_EQ(watch.presenceLine(), c.presence);
    EXPECT_EQ(watch.underrunsLine(), c.underrunsLine);
    const std::optional<std::string> driver = watch.driverLine();
    if (c.driverLine.empty()) {
        EXPECT_FALSE(driver) << *driver;
    } else {
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->rfind(c.driverLine, 0), 0u) << *driver;
        EXPECT_EQ(driver->find("another program cleared"), std::string::npos) << *driver;
    }
}

const std::string kLost = " (what the device counted after it was last read, before it was unplugged";

INSTANTIATE_TEST_SUITE_P(
    Streams, DeviceWatchReport,
    testing::Values(Case{"present throughout",
                         {underruns(1), underruns(3), underruns(4)},
                         {},
                         2,
                         "",
                         "underruns: 3",
                         "driver: input USB errors 0, output USB errors 0, input data errors 0, underruns 3; "
                         "now streaming"},
                    Case{"no device to ask",
                         {kNoAnswer},
                         {false, false},
                         2,
                         "",
                         "underruns: unknown (the device cannot be asked)",
                         ""},
                    Case{"unplugged and not back",
                         {underruns(1), underruns(2), kNoAnswer},
                         {false, false},
                         3,
                         "device: unplugged during the stream, and not back",
                         "underruns: at least 1" + kLost + ", is lost)",
                         "driver: input USB errors 0, output USB errors 0, input data errors 0, underruns 1; "
                         "now unplugged"},
                    // The new device's counters from zero: 1 before the unplug and 2 on the new one, none
                    // taken for a clearing of the first device's.
                    Case{"unplugged and plugged in again",
                         {underruns(1), underruns(2), kNoAnswer, underruns(0), underruns(2)},
                         {false, true},
                         4,
                         "device: unplugged during the stream, and plugged in again",
                         "underruns: at least 3" + kLost + " and plugged in again, is lost)",
                         "driver: input USB errors 0, output USB errors 0, input data errors 0, underruns 3; "
                         "now streaming "
                         "(of the device unplugged during the stream and of the one plugged in again)"}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
