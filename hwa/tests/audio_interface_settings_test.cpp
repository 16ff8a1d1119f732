// The settings requests of AudioInterfaceDevice against the test driver, for what the kernel
// driver cannot be made to do: replies cut short, requests refused, error counters set from outside.
// The settings themselves are tested against the kernel driver (velmo_settings_test.cpp).
#include <hwa/audio_interface_device.h>

#include "support/connected_device.h"
#include "support/protocol_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <vector>

using HV::HWA2::test::ConnectedDeviceTest;
using HV::HWA2::test::errorCounters;
using Device = AudioInterfaceDevice;

namespace {

// The status the driver is told to refuse the reset with. The last step of
// ErrorCountersAreResetByMask expects resetCounters to hand it back as the Win32 code
// ERROR_INVALID_PARAMETER.
constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000D);

class SettingsTest : public ConnectedDeviceTest {};

// Both caches are filled from full replies first. The closing comparisons then show that none of
// the cut-short replies below overwrote them.
TEST_F(SettingsTest, ShortRepliesFailAndLeaveTheCaches) {
    ASSERT_TRUE(device_.refreshLatencyInfo());
    ASSERT_TRUE(device_.refreshBufferConfig());
    const LatencyInfo info = device_.latencyInfo();
    const BufferConfig config = device_.bufferConfig();

    // Each case gives a control code, how many reply bytes the test driver keeps for it, and the
    // call that sends it. The test expects every one of these calls to fail.
    struct Case {
        std::uint32_t code;
        std::uint32_t bytes;
        std::function<bool(Device&)> request;
    } const cases[] = {
        {IOCTL_HVAUDIO_GET_LATENCY_INFO, 12, [](Device& d) { return d.refreshLatencyInfo(); }},
        {IOCTL_HVAUDIO_GET_BUFFER_CONFIG, 8, [](Device& d) { return d.refreshBufferConfig(); }},
        {IOCTL_HVAUDIO_GET_STATUS, 24,
         [](Device& d) {
             DeviceStatus status{};
             return d.readStatus(status);
         }},
        {IOCTL_HVAUDIO_GET_NOTIFICATION, 0,
         [](Device& d) {
             std::uint32_t code = 99;
             return d.readNotification(code);
         }},
        {IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, 32,
         [](Device& d) {
             DpcLatencyReport report{};
             return d.readLatencyTest(&report, sizeof report);
         }},
    };
    // Every case uses a different code, so a cut reply set for one case is never met by another
    // case's request.
    for (const auto& c : cases) {
        driver_->shortReply(c.code, c.bytes);
        EXPECT_FALSE(c.request(device_)) << std::hex << c.code;
    }
    EXPECT_EQ(device_.latencyInfo(), info);
    EXPECT_EQ(device_.bufferConfig(), config);
}

// Even with zero reply bytes the set counts as done. The expected record follows the test driver's
// latencyOf: buffer 256, input 256 + 40 = 296, output 256 + 20 = 276.
TEST_F(SettingsTest, ARateSetWithoutAReplyIsReadBack) {
    // The latency information is read again, and must show the new rate.
    driver_->shortReply(IOCTL_HVAUDIO_SET_SAMPLE_RATE, 0);
    ASSERT_TRUE(device_.setSampleRate(44100));
    EXPECT_EQ(device_.latencyInfo(), (LatencyInfo{44100, 256, 296, 276}));
    // Here the driver does take 48000, but the read-back gets no bytes. The set then fails and the
    // cache keeps the 44100 read before.
    driver_->shortReply(IOCTL_HVAUDIO_GET_LATENCY_INFO, 0);
    EXPECT_FALSE(device_.setSampleRate(48000));
    EXPECT_EQ(device_.latencyInfo().sampleRate, 44100u);
}

TEST_F(SettingsTest, ErrorCountersAreResetByMask) {
    driver_->setCounters(1, 2, 3, 4);
    DeviceStatus status{};
    ASSERT_TRUE(device_.readStatus(status));
    EXPECT_EQ(status.processingState, kProcessingIdle);
    EXPECT_EQ(errorCounters(status), (std::vector<std::uint32_t>{1, 2, 3, 4}));

    // mask is what resetCounters sends, inputLength is the byte count the driver logs for it, and
    // left is the counters afterwards. In the driver, bit i clears counter i, so 0x5 clears the
    // first and third of 1, 2, 3, 4, leaving {0, 2, 0, 4}.
    struct Case {
        std::uint32_t mask;
        std::uint32_t inputLength;
        std::vector<std::uint32_t> left;
    } const cases[] = {
        {0, 0, {0, 0, 0, 0}},  // all, sent without input
        {0x5, 4, {0, 2, 0, 4}},
        {0x100, 4, {1, 2, 3, 4}},  // re-arm only: no counter
    };
    for (const auto& c : cases) {
        // The counters are set back to 1 to 4 before each case, so every case starts from the same
        // values.
        driver_->setCounters(1, 2, 3, 4);
        EXPECT_EQ(device_.resetCounters(c.mask), 0u) << c.mask;
        const fakevelmo::Log log = this->log();
        EXPECT_EQ(log.resetInputLength, c.inputLength) << c.mask;
        EXPECT_EQ(log.resetMask, c.mask);
        ASSERT_TRUE(device_.readStatus(status));
        EXPECT_EQ(errorCounters(status), c.left) << c.mask;
    }

    driver_->refuse(IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, kStatusInvalidParameter);
    EXPECT_EQ(device_.resetCounters(0), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST_F(SettingsTest, VendorRepliesWithoutTheirByteFail) {
    driver_->shortReply(IOCTL_HVUSB_CONTROL_TRANSFER, 0);
    bool on = true;
    std::uint32_t sensitivity = 7;
    // On failure both outputs are overwritten, to false and 0, rather than keeping the true and 7
    // put in beforehand.
    EXPECT_FALSE(device_.getDirectThru(Device::kCurrentSettings, 3, on));
    EXPECT_FALSE(on);
    EXPECT_FALSE(device_.getInputSensitivity(Device::kCurrentSettings, 3, sensitivity));
    EXPECT_EQ(sensitivity, 0u);
    // A feature level that cannot be read counts as 1, which hides the multicore cable.
    EXPECT_EQ(device_.featureLevel(true), 1);
    // Replies are back to normal here, yet neither multicore call sends a vendor request: the
    // logged count is the same before and after.
    driver_->normal(IOCTL_HVUSB_CONTROL_TRANSFER);
    const std::uint32_t before = log().vendorRequestCount;
    device_.setMulticoreCable(Device::kCurrentSettings, 3, true);
    EXPECT_FALSE(device_.getMulticoreCable(Device::kCurrentSettings, 3, on));
    EXPECT_FALSE(on);
    EXPECT_EQ(log().vendorRequestCount, before);
}

}  // namespace
