// Many threads on one handle to the kernel driver, as in the ASIO driver (host threads and the
// streaming thread), and a device that leaves the bus while a request waits for it.
#include <hwa/audio_interface_device.h>

#include "support/connected_velmo.h"
#include "support/request_mix.h"

#include <gtest/gtest.h>

using HV::HWA2::test::ConnectedVelmoTest;
using HV::HWA2::test::pumpUntil;
using Device = AudioInterfaceDevice;

namespace {

// What the driver reports at preset 6 with a 3 ms USB buffer at the two rates the test switches
// between; a record put together from two refreshes is neither.
bool whole(const LatencyInfo& info) {
    return (info.sampleRate == 44100 && info.bufferSize == 256 && info.inputLatency == 453 &&
            info.outputLatency == 280) ||
           (info.sampleRate == 96000 && info.bufferSize == 512 && info.inputLatency == 904 &&
            info.outputLatency == 572);
}

class VelmoConcurrencyTest : public ConnectedVelmoTest {};

TEST_F(VelmoConcurrencyTest, ManyThreadsOnOneHandle) {
    ASSERT_TRUE(device_.refreshLatencyInfo());
    ASSERT_TRUE(whole(device_.latencyInfo()));
    model()->clearRequestLog();
    constexpr int kThreads = 6;
    constexpr int kRounds = 30;
    const HV::HWA2::test::RequestMixResult result =
        HV::HWA2::test::runRequestMix(device_, kThreads, kRounds, 44100, 96000, whole);
    EXPECT_EQ(result.failures, 0);
    EXPECT_EQ(result.torn, 0);
    EXPECT_EQ(machine_.vendorRequests().size(), std::size_t(kThreads * kRounds * 2 / 5));
}

TEST_F(VelmoConcurrencyTest, ADeviceThatLeavesDuringARequestEndsItAndReachesTheOwner) {
    hv::usb::Fault leave;
    leave.kind = hv::usb::FaultKind::RemoveDevice;
    leave.endpoint = 0;
    leave.request = Device::kRequestDirectThru;
    const int fault = machine_.usbBus().addFault(leave);

    bool on = true;
    EXPECT_FALSE(device_.getDirectThru(Device::kCurrentSettings, Device::inputPairSelector(0), on));
    EXPECT_FALSE(on);
    EXPECT_EQ(machine_.usbBus().faultHits(fault), 1u);
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(device_.isConnected());
}

}  // namespace
