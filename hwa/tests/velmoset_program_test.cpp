// hvvelmoset, the settings tool of the soak, on the test driver: a driver whose host has no room for
// the arrival check is said to be busy, with an exit status of its own, never taken for a missing
// device; one that finds room within the check's back-off is served; one short of its own resources
// is said to have failed, with a status of its own again.
#include <hwa/audio_device.h>

#include "support/host_machine.h"

#include <hvaudio_protocol.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using HV::HWA2::test::FakeDevice;
using HV::HWA2::test::HostMachine;

TEST(VelmosetProgram, SaysWhetherTheDriverIsBusyFailedOrTheDeviceMissing) {
    const struct Case {
        const char* what;
        bool plugged;
        std::uint32_t refusals;  // of the channel counts
        std::uint32_t status;    // of those refusals
        int exitStatus;
        const char* says;
    } cases[] = {
        {"no interface", false, 0, fakevelmo::kRefusedForRoom, 2, "no Korvane Velmo is present"},
        {"a host without room past the check's back-off", true, 100, fakevelmo::kRefusedForRoom, 4,
         "the driver is busy"},
        {"a host with room within the back-off", true, HV::HWA2::AudioDevice::kBusyChecks - 1,
         fakevelmo::kRefusedForRoom, 0, "rate: 48000 Hz"},
        {"a driver short of its own resources", true, 1, fakevelmo::kRefusedForResources, 5,
         "the driver could not get the resources it needs"},
    };
    HostMachine machine;
    ASSERT_TRUE(machine.started());
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice velmo;
        velmo.serial = "SET" + std::to_string(++serial);
        velmo.refusing(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, c.refusals, c.status);
        const int number = c.plugged ? machine.plug(velmo) : 0;
        ASSERT_EQ(number != 0, c.plugged);
        std::string output;
        EXPECT_EQ(hv::test::runShellCommand(HV::HWA2::test::binDirectory() + "/hvvelmoset show", &output),
                  c.exitStatus)
            << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        if (number != 0) {
            ASSERT_TRUE(machine.unplug(number));
        }
    }
}

}  // namespace
