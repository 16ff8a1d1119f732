// The shipped programs and modules, each in a process of its own: hvhost with hvvelmousb.so on
// the simulated USB bus, the ASIO driver registered by hvregsvr32, and asiohost loading it.
#include "driver_host_process.h"

#include <hvtest/temp_root.h>

#include <gtest/gtest.h>

#include <string>

namespace asiotest {
namespace {

TEST(ShippedPrograms, AHostFindsNoDeviceUntilThereIsOne) {
    hv::test::TempRoot root("hvasioe2e");
    DriverHostProcess host;
    ASSERT_TRUE(host.start(0));
    std::string output;
    ASSERT_EQ(runShipped("hvregsvr32 /s " + hv::test::builtFile("hvvelmoasio64.so"), &output), 0) << output;

    EXPECT_EQ(runShipped("asiohost info", &output), 3) << output;
    EXPECT_NE(output.find("init failed: Device not connected."), std::string::npos) << output;

    // This time the device is there from the host's start (plugging it in while the host runs is
    // the in-process tests' part).
    host.stop();
    ASSERT_TRUE(host.start(1));
    ASSERT_TRUE(DriverHostProcess::until([] { return runShipped("asiohost info") == 0; }));
    ASSERT_EQ(runShipped("asiohost info", &output), 0) << output;
    for (const char* line : {"channels: 10 in, 10 out", "in   9  Ch D right",
                             "rates: 44100 48000 88200 96000", "clock 0: Internal (current)"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

}  // namespace
}  // namespace asiotest
