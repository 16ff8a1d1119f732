// The request routine's time-out against the kernel driver when the device holds its reply: the
// call gives up after the time-out, cancels the request and waits for it to finish (a reply that
// comes meanwhile stands), so that the caller's buffer is never written once the call has
// returned, and the thread's next request is served normally.
#include <hwa/audio_interface_device.h>

#include "support/connected_velmo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using HV::HWA2::test::ConnectedVelmoTest;
using Clock = std::chrono::steady_clock;
using Device = AudioInterfaceDevice;

namespace {

class VelmoTimeoutTest : public ConnectedVelmoTest {
protected:
    // Direct Thru of input pair 0 read with the routine, into a buffer larger than the reply.
    std::uint32_t readDirectThru(std::uint8_t* buffer, std::uint32_t* returned, std::uint32_t timeoutMs = 0) {
        ControlTransferRequest request{};
        request.kind = kControlTransferVendor;
        request.recipient = kRecipientDevice;
        request.directionIn = 1;
        request.bRequest = Device::kRequestDirectThru;
        request.wIndex = Device::channelIndex(Device::kCurrentSettings, Device::inputPairSelector(0));
        request.wLength = 1;
        return device_.device()->deviceIoControl(IOCTL_HVUSB_CONTROL_TRANSFER, &request, sizeof request,
                                                 buffer, 1, returned, timeoutMs, nullptr);
    }

    int hold(hv::usb::FaultKind kind, std::uint32_t delayMicroframes = 0) {
        hv::usb::Fault fault;
        fault.kind = kind;
        fault.endpoint = 0;
        fault.request = Device::kRequestDirectThru;
        fault.delayMicroframes = delayMicroframes;
        return machine_.usbBus().addFault(fault);
    }

    static long long msSince(Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
};

TEST_F(VelmoTimeoutTest, AReplyTheDeviceNeverGivesTimesOutAndIsCancelled) {
    ASSERT_TRUE(device_.setDirectThru(Device::kCurrentSettings, Device::inputPairSelector(0), true));
    const int fault = hold(hv::usb::FaultKind::NoAnswer);
    std::uint8_t buffer[4];
    std::memset(buffer, 0x55, sizeof buffer);
    std::uint32_t returned = 99;
    const auto start = Clock::now();
    EXPECT_EQ(readDirectThru(buffer, &returned), static_cast<std::uint32_t>(WAIT_TIMEOUT));
    EXPECT_GE(msSince(start), static_cast<long long>(HV::HWA2::USBDevice::kDefaultTimeoutMs));
    EXPECT_EQ(machine_.usbBus().faultHits(fault), 1u);
    EXPECT_EQ(returned, 0u);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0x55);

    // The thread's record serves the next request; the device's pipe is free again.
    bool on = false;
    EXPECT_TRUE(device_.getDirectThru(Device::kCurrentSettings, Device::inputPairSelector(0), on));
    EXPECT_TRUE(on);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0x55);
}

TEST_F(VelmoTimeoutTest, AReplyThatComesAfterTheTimeOutLandsBeforeTheCallReturns) {
    ASSERT_TRUE(device_.setDirectThru(Device::kCurrentSettings, Device::inputPairSelector(0), true));
    // 700 ms late: well past the call's time-out, within the driver's own limit for the transfer.
    const int fault = hold(hv::usb::FaultKind::Late, 5600);
    std::uint8_t buffer[4];
    std::memset(buffer, 0x55, sizeof buffer);
    std::uint32_t returned = 99;
    // The driver's transfer is not cancelled with the request: it completes, and its reply stands.
    EXPECT_EQ(readDirectThru(buffer, &returned, 100), 0u);
    EXPECT_EQ(machine_.usbBus().faultHits(fault), 1u);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(buffer[0], 1u) << "Direct Thru on";
    std::uint8_t atReturn[sizeof buffer];
    std::memcpy(atReturn, buffer, sizeof buffer);

    // The default pipe carries one transfer at a time: once the next request is through, the late
    // one is long over. Whatever it brought was there when the call returned.
    std::uint32_t sensitivity = 0;
    EXPECT_TRUE(
        device_.getInputSensitivity(Device::kCurrentSettings, Device::inputPairSelector(1), sensitivity));
    EXPECT_EQ(std::memcmp(atReturn, buffer, sizeof buffer), 0);
    for (std::size_t i = 1; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x55);
}

TEST_F(VelmoTimeoutTest, SettingsReadThroughATimedOutRequestReportFailure) {
    hold(hv::usb::FaultKind::NoAnswer);
    bool on = true;
    EXPECT_FALSE(device_.getDirectThru(Device::kCurrentSettings, Device::inputPairSelector(0), on));
    EXPECT_FALSE(on);
    EXPECT_TRUE(device_.isConnected());
}

}  // namespace
