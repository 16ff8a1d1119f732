// hvvelmoset, the settings tool of the soak, on the test driver: a driver whose host has no room for
// the arrival check is said to be busy, with an exit status of its own, never taken for a missing
// device; one that finds room within the check's back-off is served.
#include <hwa/audio_device.h>

#include "support/host_machine.h"

#include <hvaudio_protocol.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using HV::HWA2::test::FakeDevice;
using HV::HWA2::test::HostMachine;

TEST(VelmosetProgram, SaysWhetherTheDriverIsBusyOrTheDeviceMissing) {
    const struct Case {
        const char* what;
        bool plugged;
        std::uint32_t refusals;  // of the channel counts
        int status;
        const char* says;
    } cases[] = {
        {"no interface", false, 0, 2, "no Korvane Velmo is present"},
        {"a host without room past the check's back-off", true, 100, 4, "the driver is busy"},
        {"a host with room within the back-off", true, HV::HWA2::AudioDevice::kBusyChecks - 1, 0,
         "rate: 48000 Hz"},
    };
    HostMachine machine;
    ASSERT_TRUE(machine.started());
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice velmo;
        velmo.serial = "SET" + std::to_string(++serial);
        velmo.busyCode = IOCTL_HVAUDIO_GET_CHANNEL_COUNTS;
        velmo.busyCount = c.refusals;
        const int number = c.plugged ? machine.plug(velmo) : 0;
        ASSERT_EQ(number != 0, c.plugged);
        std::string output;
        EXPECT_EQ(hv::test::runShellCommand(HV::HWA2::test::binDirectory() + "/hvvelmoset show", &output),
                  c.status)
            << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        if (number != 0) {
            ASSERT_TRUE(machine.unplug(number));
        }
    }
}

}  // namespace
