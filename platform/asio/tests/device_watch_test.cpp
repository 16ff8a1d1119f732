// What asiohost's report says of the device a stream ran on, read by a scripted device: the
// counters over the stream, a device unplugged and plugged in again meanwhile (a new device to the
// driver, whose counters start from zero), and a read that failed while the device stayed.
#include "device_watch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <optional>
#include <ostream>
#include <string>

namespace {

std::optional<DeviceStatus> underruns(std::uint32_t count, std::uint32_t inputUsbErrors = 0) {
    DeviceStatus status{};
    status.processingState = kProcessingStreaming;
    status.outputUnderruns = count;
    status.inputUsbErrors = inputUsbErrors;
    return status;
}

constexpr std::optional<DeviceStatus> kNoAnswer = std::nullopt;

// The device's answers in turn, one for each read, and whether it is plugged in, one for each
// time the watch asks (unplugged once they are used up); a reopen finds it when it was plugged in.
struct ScriptedDevice {
    std::deque<std::optional<DeviceStatus>> reads;
    std::deque<bool> presence;
    bool plugged = false;
    int reopens = 0;

    DeviceWatch watch() {
        return DeviceWatch(
            [this] {
                if (reads.empty()) return kNoAnswer;
                const std::optional<DeviceStatus> read = reads.front();
                reads.pop_front();
                return read;
            },
            [this] {
                plugged = !presence.empty() && presence.front();
                if (!presence.empty()) presence.pop_front();
                return plugged;
            },
            [this] {
                ++reopens;
                return plugged;
            });
    }
};

struct Case {
    const char* what;
    std::deque<std::optional<DeviceStatus>> reads;  // at the start, then one a poll
    std::deque<bool> plugged;
    int polls;
    std::string presence;
    std::string underrunsLine;
    std::string driverLine;  // its start; empty: none
    std::string errors;      // as the glitch lines name them
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

class DeviceWatchReport : public testing::TestWithParam<Case> {};

TEST_P(DeviceWatchReport, SaysWhatBecameOfTheDeviceAndItsCounters) {
    const Case& c = GetParam();
    ScriptedDevice device{c.reads, c.plugged};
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
    EXPECT_EQ(watch.errorsCounted(), c.errors);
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
                         "now streaming",
                         "underruns 3"},
                    // The same device's counters go on: nothing was lost, and no other device was asked.
                    Case{"a read failed while the device stayed",
                         {underruns(1), kNoAnswer, underruns(1, 1)},
                         {true},
                         2,
                         "",
                         "underruns: 0",
                         "driver: input USB errors 1, output USB errors 0, input data errors 0, underruns 0; "
                         "now streaming",
                         "input USB errors 1"},
                    // What the counters were at the last answer stands; the state then is no state of now.
                    Case{"the last read failed while the device stayed",
                         {underruns(1), underruns(2), kNoAnswer},
                         {true},
                         2,
                         "",
                         "underruns: 1",
                         "driver: input USB errors 0, output USB errors 0, input data errors 0, underruns 1; "
                         "now unknown (the driver's status could not be read at the end)",
                         "underruns 1"},
                    Case{"no device to ask",
                         {kNoAnswer},
                         {},
                         2,
                         "",
                         "underruns: unknown (the device cannot be asked)",
                         "",
                         ""},
                    Case{"unplugged and not back",
                         {underruns(1), underruns(2), kNoAnswer},
                         {},
                         3,
                         "device: unplugged during the stream, and not back",
                         "underruns: at least 1" + kLost + ", is lost)",
                         "driver: input USB errors 0, output USB errors 0, input data errors 0, underruns 1; "
                         "now unplugged",
                         "at least underruns 1"},
                    // The new device's counters from zero: 1 before the unplug and 2 on the new one, none
                    // taken for a clearing of the first device's.
                    Case{"unplugged and plugged in again",
                         {underruns(1), underruns(2), kNoAnswer, underruns(0), underruns(2)},
                         {false, false, true},
                         4,
                         "device: unplugged during the stream, and plugged in again",
                         "underruns: at least 3" + kLost + " and plugged in again, is lost)",
                         "driver: input USB errors 0, output USB errors 0, input data errors 0, underruns 3; "
                         "now streaming "
                         "(of the device unplugged during the stream and of the one plugged in again)",
                         "at least underruns 3"}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
