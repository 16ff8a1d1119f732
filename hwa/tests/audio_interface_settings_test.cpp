// Every setting of the audio interface read and changed through AudioInterfaceDevice against the
// driver host, with the driver refusing or shortening single replies; the vendor requests as the
// driver sees them; the ASIO driver's client requests.
#include <hwa/audio_interface_device.h>

#include "support/client_ring.h"
#include "support/connected_device.h"
#include "support/pending_notifications.h"
#include "support/protocol_records.h"

#include <gtest/gtest.h>

#include <vector>

using HV::HWA2::test::ClientRing;
using HV::HWA2::test::ConnectedDeviceTest;
using HV::HWA2::test::errorCounters;
using HV::HWA2::test::FakeDevice;
using HV::HWA2::test::HostMachine;
using HV::HWA2::test::pendingNotifications;
using Device = AudioInterfaceDevice;
using Codes = std::vector<std::uint32_t>;

namespace {

constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000D);

class SettingsTest : public ConnectedDeviceTest {};

TEST_F(SettingsTest, LatencyAndBufferConfigAreReadAndCachedWhole) {
    LatencyInfo info{};
    ASSERT_TRUE(device_.readLatencyInfo(info));
    EXPECT_EQ(info, (LatencyInfo{48000, 256, 296, 276}));
    EXPECT_EQ(device_.latencyInfo().bufferSize, 192u);  // a read is no refresh
    ASSERT_TRUE(device_.refreshLatencyInfo());
    EXPECT_EQ(device_.latencyInfo(), info);

    BufferConfig config{};
    ASSERT_TRUE(device_.readBufferConfig(config));
    EXPECT_EQ(config, (BufferConfig{6, 256, 3}));
    ASSERT_TRUE(device_.refreshBufferConfig());
    EXPECT_EQ(device_.bufferConfig(), config);

    // Replies of the wrong length fail and leave the caches.
    driver_->shortReply(IOCTL_HVAUDIO_GET_LATENCY_INFO, 12);
    driver_->shortReply(IOCTL_HVAUDIO_GET_BUFFER_CONFIG, 8);
    EXPECT_FALSE(device_.refreshLatencyInfo());
    EXPECT_FALSE(device_.refreshBufferConfig());
    EXPECT_EQ(device_.latencyInfo(), info);
    EXPECT_EQ(device_.bufferConfig(), config);
}

TEST_F(SettingsTest, SetSampleRate) {
    // A 16-byte reply is cached at once.
    ASSERT_TRUE(device_.setSampleRate(96000));
    EXPECT_EQ(device_.latencyInfo(), (LatencyInfo{96000, 512, 552, 532}));

    // A refused rate fails and the cache keeps the old rate.
    EXPECT_FALSE(device_.setSampleRate(192000));
    EXPECT_EQ(device_.latencyInfo().sampleRate, 96000u);

    // A reply without bytes: the latency information is read again, and must show the new rate.
    driver_->shortReply(IOCTL_HVAUDIO_SET_SAMPLE_RATE, 0);
    ASSERT_TRUE(device_.setSampleRate(44100));
    EXPECT_EQ(device_.latencyInfo(), (LatencyInfo{44100, 256, 296, 276}));
    driver_->shortReply(IOCTL_HVAUDIO_GET_LATENCY_INFO, 0);
    EXPECT_FALSE(device_.setSampleRate(48000));
    EXPECT_EQ(device_.latencyInfo().sampleRate, 44100u);
}

TEST_F(SettingsTest, SetBufferConfigCachesOnlyWhatTheDriverTook) {
    struct Case {
        const char* what;
        BufferConfig sent;
        bool ok;
        BufferConfig cached;  // and what the driver holds
    } const cases[] = {
        {"custom size raised to the rate's smallest", {-1, 20, 2}, true, {-1, 32, 2}},
        {"a preset takes the table's size", {3, 999, 0}, true, {3, 96, 1}},
        {"USB buffer above 4 ms is refused", {2, 64, 5}, false, {3, 96, 1}},
        {"preset 11 is refused", {11, 1526, 1}, false, {3, 96, 1}},
        {"preset 10 at 48 kHz", {10, 0, 4}, true, {10, 1024, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_.setBufferConfig(c.sent), c.ok) << c.what;
        EXPECT_EQ(device_.bufferConfig(), c.cached) << c.what;
        BufferConfig held{};
        ASSERT_TRUE(device_.readBufferConfig(held));
        EXPECT_EQ(held, c.cached) << c.what;
    }
    // The cached configuration follows the driver's rate.
    ASSERT_TRUE(device_.setSampleRate(96000));
    ASSERT_TRUE(device_.setBufferConfig({6, 0, 4}));
    EXPECT_EQ(device_.bufferConfig(), (BufferConfig{6, 512, 4}));
}

TEST_F(SettingsTest, NotificationsAfterChanges) {
    EXPECT_EQ(pendingNotifications(device_), Codes{});
    ASSERT_TRUE(device_.setBufferConfig({-1, 300, 3}));
    EXPECT_EQ(pendingNotifications(device_), Codes{AUDIO_NOTIFY_BUFFER_SIZE_CHANGED});
    ASSERT_TRUE(device_.setSampleRate(88200));
    EXPECT_EQ(pendingNotifications(device_), Codes{AUDIO_NOTIFY_FORMAT_CHANGED});
    std::uint32_t code = 99;
    driver_->shortReply(IOCTL_HVAUDIO_GET_NOTIFICATION, 0);
    EXPECT_FALSE(device_.readNotification(code));
}

TEST_F(SettingsTest, StatusAndErrorCounters) {
    driver_->setCounters(1, 2, 3, 4);
    DeviceStatus status{};
    ASSERT_TRUE(device_.readStatus(status));
    EXPECT_EQ(status.processingState, kProcessingIdle);
    EXPECT_EQ(errorCounters(status), (std::vector<std::uint32_t>{1, 2, 3, 4}));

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
        driver_->setCounters(1, 2, 3, 4);
        EXPECT_EQ(device_.resetCounters(c.mask), 0u) << c.mask;
        const fakevelmo::Log log = this->log();
        EXPECT_EQ(log.resetInputLength, c.inputLength) << c.mask;
        EXPECT_EQ(log.resetMask, c.mask);
        ASSERT_TRUE(device_.readStatus(status));
        EXPECT_EQ(errorCounters(status), c.left) << c.mask;
    }

    driver_->shortReply(IOCTL_HVAUDIO_GET_STATUS, 24);
    EXPECT_FALSE(device_.readStatus(status));
    driver_->refuse(IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, kStatusInvalidParameter);
    EXPECT_EQ(device_.resetCounters(0), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST_F(SettingsTest, LatencyTest) {
    EXPECT_EQ(device_.startLatencyTest(), 0u);
    EXPECT_EQ(device_.resetLatencyTest(), 0u);
    DpcLatencyReport report{};
    ASSERT_TRUE(device_.readLatencyTest(&report, 40));
    EXPECT_EQ(report.running, 1);
    EXPECT_EQ(report.count, 1u);
    EXPECT_EQ(device_.stopLatencyTest(), 0u);
    ASSERT_TRUE(device_.readLatencyTest(&report, sizeof report));
    EXPECT_EQ(report.running, 0);
    driver_->shortReply(IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, 32);
    EXPECT_FALSE(device_.readLatencyTest(&report, sizeof report));
}

TEST_F(SettingsTest, VendorRequestsReachTheDeviceWithTheirIndex) {
    using fakevelmo::VendorRequest;
    const std::uint8_t pair0 = Device::inputPairSelector(0);
    const std::uint8_t pair3 = Device::inputPairSelector(3);
    ASSERT_EQ(pair0, 3);
    ASSERT_EQ(pair3, 9);
    bool on = false;
    std::uint32_t sensitivity = 7;

    EXPECT_TRUE(device_.setDirectThru(Device::kCurrentSettings, pair0, true));
    EXPECT_TRUE(device_.getDirectThru(Device::kCurrentSettings, pair0, on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(device_.setDirectThru(Device::kStartupConfig, pair3, false));
    EXPECT_TRUE(device_.setInputSensitivity(Device::kCurrentSettings, 5, 0x81));  // passed unchanged
    EXPECT_TRUE(device_.getInputSensitivity(Device::kCurrentSettings, 5, sensitivity));
    EXPECT_EQ(sensitivity, 1u);  // bit 0 of the reply
    EXPECT_EQ(device_.featureLevel(false), 2);
    EXPECT_EQ(device_.featureLevel(false), 2);  // cached: asked once
    device_.setMulticoreCable(Device::kStartupConfig, 7, true);
    EXPECT_TRUE(device_.getMulticoreCable(Device::kStartupConfig, 7, on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(device_.storeStartupConfig());
    EXPECT_EQ(device_.featureLevel(true), 2);  // asked again

    const std::vector<VendorRequest> expected = {
        {0, 1, 1, 0x0003, 0},  {1, 1, 0, 0x0003, 1},   {0, 1, 0, 0x0109, 0}, {0, 2, 0x81, 0x0005, 0},
        {1, 2, 0, 0x0005, 1},  {1, 179, 0, 0x0002, 1}, {0, 3, 1, 0x0107, 0}, {1, 3, 0, 0x0107, 1},
        {0, 16, 0, 0x0000, 0}, {1, 179, 0, 0x0002, 1},
    };
    const fakevelmo::Log log = this->log();
    ASSERT_EQ(log.vendorRequestCount, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const VendorRequest& seen = log.vendorRequests[i];
        const VendorRequest& want = expected[i];
        EXPECT_EQ(std::vector<int>({seen.directionIn, seen.bRequest, seen.wValue, seen.wIndex, seen.wLength}),
                  std::vector<int>({want.directionIn, want.bRequest, want.wValue, want.wIndex, want.wLength}))
            << "request " << i;
    }
    EXPECT_EQ(log.startupStored, 1u);
    // The store keeps the startup set as edited; the current settings do not reach it.
    EXPECT_TRUE(device_.getDirectThru(Device::kStartupConfig, pair0, on));
    EXPECT_FALSE(on);
    EXPECT_TRUE(device_.getMulticoreCable(Device::kStartupConfig, 7, on));
    EXPECT_TRUE(on);
}

TEST_F(SettingsTest, VendorRepliesWithoutTheirByteFail) {
    driver_->shortReply(IOCTL_HVUSB_CONTROL_TRANSFER, 0);
    bool on = true;
    std::uint32_t sensitivity = 7;
    EXPECT_FALSE(device_.getDirectThru(Device::kCurrentSettings, 3, on));
    EXPECT_FALSE(on);
    EXPECT_FALSE(device_.getInputSensitivity(Device::kCurrentSettings, 3, sensitivity));
    EXPECT_EQ(sensitivity, 0u);
    // A feature level that cannot be read counts as 1, which hides the multicore cable.
    EXPECT_EQ(device_.featureLevel(true), 1);
    driver_->normal(IOCTL_HVUSB_CONTROL_TRANSFER);
    const std::uint32_t before = log().vendorRequestCount;
    device_.setMulticoreCable(Device::kCurrentSettings, 3, true);
    EXPECT_FALSE(device_.getMulticoreCable(Device::kCurrentSettings, 3, on));
    EXPECT_FALSE(on);
    EXPECT_EQ(log().vendorRequestCount, before);
}

TEST_F(SettingsTest, ClientRequests) {
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(device_.registerClient(notification, reinterpret_cast<HANDLE>(0x7777)));
    EXPECT_EQ(log().registeredClients, 0u);
    ASSERT_TRUE(device_.registerClient(notification, period));
    EXPECT_EQ(log().registeredClients, 1u);

    ASSERT_TRUE(device_.refreshLatencyInfo());
    const std::uint64_t size = Device::ringSize(10, 10, device_.latencyInfo().bufferSize);
    ASSERT_NE(size, 0u);
    ClientRing owned(size);
    SharedBufferHeader* ring = owned.header();
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(device_.mapClientBuffer(ring));
    EXPECT_EQ(log().mappedSize, size);
    EXPECT_TRUE(device_.unmapClientBuffer());
    EXPECT_EQ(log().mappedSize, 0u);
    ring->totalSize = static_cast<std::uint32_t>(size) - 4;
    EXPECT_FALSE(device_.mapClientBuffer(ring));
    EXPECT_FALSE(device_.mapClientBuffer(nullptr));

    EXPECT_TRUE(device_.unregisterClient());
    EXPECT_EQ(log().registeredClients, 0u);
    CloseHandle(notification);
    CloseHandle(period);
}

class FeatureLevelTest : public ConnectedDeviceTest {
protected:
    void SetUp() override {}
};

TEST_F(FeatureLevelTest, BelowTwoHidesTheMulticoreCableAndTheLevelOutlivesAReconnect) {
    FakeDevice old;
    old.featureLevel = 1;
    connect(old);
    bool on = true;
    EXPECT_FALSE(device_.getMulticoreCable(Device::kCurrentSettings, 3, on));
    EXPECT_FALSE(on);
    device_.setMulticoreCable(Device::kCurrentSettings, 3, true);
    fakevelmo::Log log = this->log();
    ASSERT_EQ(log.vendorRequestCount, 1u);  // only the level was asked
    EXPECT_EQ(log.vendorRequests[0].bRequest, 179);

    // Away and back: the level is not asked again until a reread.
    ASSERT_TRUE(machine_.unplug(number_));
    ASSERT_TRUE(HV::HWA2::test::pumpUntil([&] { return !device_.isConnected(); }));
    driver_.reset();
    FakeDevice newer;
    newer.serial = "SN2";
    number_ = machine_.plug(newer);
    ASSERT_TRUE(HV::HWA2::test::pumpUntil([&] { return device_.isConnected(); }));
    driver_ = std::make_unique<HV::HWA2::test::FakeDriverControl>(HostMachine::audioPath(newer));
    EXPECT_EQ(device_.featureLevel(false), 1);
    EXPECT_EQ(this->log().vendorRequestCount, 0u);
    EXPECT_EQ(device_.featureLevel(true), 2);
    EXPECT_TRUE(device_.getMulticoreCable(Device::kCurrentSettings, 3, on));
}

}  // namespace
