// asiohost on the system's own device, beside a second Velmo: the device unplugged during the
// stream and plugged in again comes after the other one in the list, and asiohost follows only the
// one it streamed on, through its interface path, and gives that one its buffer settings back.
#include "device_link.h"
#include "driver_host_process.h"

#include <hvtest/peer_process.h>
#include <hvtest/temp_root.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using asiotest::DriverHostProcess;
using asiotest::runShipped;

bool playing() {
    std::string state;
    return runShipped("hvhost ctl velmo 1 state", &state) == 0 &&
           state.find("playing=1") != std::string::npos;
}

TEST(AsioHostOnTheDevice, FollowsTheDeviceItStreamedOnAcrossAReplugAndGivesItsSettingsBack) {
    hv::test::TempRoot root("hvasiohostdevice");
    DriverHostProcess host;
    ASSERT_TRUE(host.start(2));
    ASSERT_TRUE(DriverHostProcess::until([] {
        std::string list;
        runShipped("hvhost ctl list", &list);
        return list.find("1 working") != std::string::npos && list.find("2 working") != std::string::npos;
    }));
    std::string output;
    ASSERT_EQ(runShipped("hvhost ctl velmo 1 loopback on 0", &output), 0) << output;
    ASSERT_EQ(runShipped("hvregsvr32 /s " + hv::test::builtFile("hvvelmoasio64.so"), &output), 0) << output;

    DeviceLink link;  // the first device, as asiohost's
    ASSERT_TRUE(link.isOpen());
    const std::optional<BufferConfig> own = link.bufferConfig();
    ASSERT_TRUE(own);
    ASSERT_NE(own->bufferSize, 64u);
    hv::test::PeerProcess stream(hv::test::builtFile("asiohost"),
                                 {"stream", "--buffer", "64", "--usb-ms", "2", "--seconds", "3"});
    ASSERT_TRUE(DriverHostProcess::until(playing));
    ASSERT_EQ(runShipped("hvhost ctl velmo 1 unplug", &output), 0) << output;
    ASSERT_TRUE(DriverHostProcess::until([&] { return !link.present(); }));
    EXPECT_FALSE(link.reopen()) << "the other Velmo is no device of this stream";
    ASSERT_EQ(runShipped("hvhost ctl velmo 1 plug", &output), 0) << output;
    ASSERT_TRUE(DriverHostProcess::until([&] { return link.present(); }));

    const int status = stream.waitExit(hv::test::kEventWaitMs);
    std::string report;
    for (std::string line; !(line = stream.readLine(1000)).empty();) report += line + "\n";
    EXPECT_NE(status, -1);
    EXPECT_NE(report.find("device: unplugged during the stream, and plugged in again"), std::string::npos)
        << report;
    ASSERT_TRUE(link.reopen());
    const std::optional<BufferConfig> after = link.bufferConfig();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bufferSize, own->bufferSize) << report;
    EXPECT_EQ(after->usbBufferMs, own->usbBufferMs) << report;
}

}  // namespace
