// The root panel against the kernel driver and the simulated Korvane Velmo in the driver host
// program: plugging and unplugging with `hvhost ctl` reach the info bar within two polls, with
// the message loop delivering the device changes as the program's loop does.
#include "panel_fixture.h"

#include "info_messages.h"

#include "host_machine.h"
#include "pump.h"

#include <chrono>

namespace cpltest {
namespace {

using HV::HWA2::test::HostMachine;
using HV::HWA2::test::HostProgram;

// The real time between two polls of the program (20 ticks of 40 ms).
constexpr std::chrono::milliseconds kPollPeriod{800};

class PanelOnDriver : public ::testing::Test, protected PanelFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.started());
        device.start([this] {
            if (panel) panel->pollConfig();
        });
        build(&device);
    }
    void TearDown() override {
        tearDown();
        device.stop();
    }
    // Runs the message loop and the panel's timer for at most two polls.
    bool shownWithinTwoPolls(std::int32_t message) {
        for (int polls = 0; polls < 2; ++polls) {
            HV::HWA2::test::pumpUntil([&] { return shownMessage() == message; }, kPollPeriod);
            poll();
            if (shownMessage() == message) return true;
        }
        return false;
    }

    HostMachine machine{HostProgram{"hvvelmousb.so", {"usb", "0"}}};
    AudioInterfaceDevice device;
};

TEST_F(PanelOnDriver, PlugAndUnplugReachTheInfoBarWithinTwoPolls) {
    ASSERT_EQ(shownMessage(), kInfoNoDevice);
    std::string reply;
    ASSERT_TRUE(HostMachine::control("plug", &reply)) << reply;
    EXPECT_TRUE(shownWithinTwoPolls(kInfoConnected));
    EXPECT_TRUE(panel->isConnected());
    EXPECT_NE(panel->latencyCache().sampleRate, 0u);
    EXPECT_NE(panel->bufferCache().usbBufferMs, 0u);

    const std::string number = reply.substr(reply.rfind(' ') + 1);
    ASSERT_TRUE(HostMachine::control("unplug " + number, &reply)) << reply;
    EXPECT_TRUE(shownWithinTwoPolls(kInfoNoDevice));
    EXPECT_FALSE(panel->isConnected());
}

}  // namespace
}  // namespace cpltest
