// Every setting of the audio interface read and changed through AudioInterfaceDevice against the
// kernel driver and the Velmo model: the driver's stream settings and latency, its status and
// DPC-latency test, the channel settings as vendor requests the device receives and the
// firmware's feature level, and the ASIO driver's client requests with a ring of the size this
// layer computes. Faults the kernel driver cannot be made to show are in
// audio_interface_settings_test.cpp.
#include <hwa/audio_interface_device.h>

#include "support/client_ring.h"
#include "support/connected_velmo.h"
#include "support/pending_notifications.h"
#include "support/protocol_records.h"
#include "support/pump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using HV::HWA2::test::ClientRing;
using HV::HWA2::test::ConnectedVelmoTest;
using HV::HWA2::test::errorCounters;
using HV::HWA2::test::pendingNotifications;
using HV::HWA2::test::pumpUntil;
using HV::HWA2::test::SeenVendorRequest;
using Device = AudioInterfaceDevice;
using Codes = std::vector<std::uint32_t>;

namespace {

class VelmoSettingsTest : public ConnectedVelmoTest {
protected:
    BufferConfig driverConfig() {
        BufferConfig config{};
        EXPECT_TRUE(device_.readBufferConfig(config));
        return config;
    }
};

TEST_F(VelmoSettingsTest, TheDriversSettingsAreReadAndCached) {
    // A new device runs at 44100 Hz with preset 6 and a 3 ms USB buffer.
    LatencyInfo info{};
    ASSERT_TRUE(device_.readLatencyInfo(info));
    EXPECT_EQ(info, (LatencyInfo{44100, 256, 453, 280}));
    EXPECT_EQ(device_.latencyInfo(), (LatencyInfo{48000, 192, 0, 0}));  // a read is no refresh
    ASSERT_TRUE(device_.refreshLatencyInfo());
    EXPECT_EQ(device_.latencyInfo(), info);

    BufferConfig config{};
    ASSERT_TRUE(device_.readBufferConfig(config));
    EXPECT_EQ(config, (BufferConfig{6, 256, 3}));
    EXPECT_EQ(device_.bufferConfig(), (BufferConfig{5, 192, 1}));
    ASSERT_TRUE(device_.refreshBufferConfig());
    EXPECT_EQ(device_.bufferConfig(), config);
}

TEST_F(VelmoSettingsTest, SampleRateChangesAreCachedFromTheDriversReply) {
    ASSERT_TRUE(device_.setSampleRate(96000));
    EXPECT_EQ(device_.latencyInfo(), (LatencyInfo{96000, 512, 904, 572}));
    EXPECT_EQ(driverConfig(), (BufferConfig{6, 512, 3}));  // the preset keeps its index

    // Rates the driver refuses fail and leave the cache.
    for (std::uint32_t rate : {192000u, 22050u, 0u}) {
        EXPECT_FALSE(device_.setSampleRate(rate)) << rate;
        EXPECT_EQ(device_.latencyInfo().sampleRate, 96000u) << rate;
    }
    // The same rate again succeeds and changes nothing.
    ASSERT_TRUE(device_.setSampleRate(96000));
    EXPECT_EQ(device_.latencyInfo(), (LatencyInfo{96000, 512, 904, 572}));
}

TEST_F(VelmoSettingsTest, BufferConfigsAreCachedAsTheDriverHoldsThem) {
    ASSERT_TRUE(device_.refreshLatencyInfo());
    struct Case {
        const char* what;
        std::uint32_t rate;
        BufferConfig sent;
        bool ok;
        BufferConfig held;
    } const cases[] = {
        {"custom size raised to the rate's smallest", 44100, {-1, 20, 2}, true, {-1, 32, 2}},
        {"a preset takes the table's size", 44100, {3, 999, 0}, true, {3, 96, 1}},
        {"USB buffer above 4 ms is refused", 44100, {2, 64, 5}, false, {3, 96, 1}},
        {"preset 11 is refused", 44100, {11, 1526, 1}, false, {3, 96, 1}},
        {"preset 10 at 44.1 kHz", 44100, {10, 0, 4}, true, {10, 1024, 4}},
        {"preset 10 at 48 kHz", 48000, {10, 0, 4}, true, {10, 1024, 4}},
        {"preset 6 at 96 kHz", 96000, {6, 0, 4}, true, {6, 512, 4}},
        {"preset 9 at 96 kHz", 96000, {9, 0, 2}, true, {9, 1526, 2}},
        {"custom size at 96 kHz", 96000, {-1, 20, 2}, true, {-1, 64, 2}},
    };
    for (const auto& c : cases) {
        if (device_.latencyInfo().sampleRate != c.rate) {
            ASSERT_TRUE(device_.setSampleRate(c.rate));
        }
        ASSERT_TRUE(device_.refreshBufferConfig());
        EXPECT_EQ(device_.setBufferConfig(c.sent), c.ok) << c.what;
        EXPECT_EQ(driverConfig(), c.held) << c.what;
        EXPECT_EQ(device_.bufferConfig(), c.held) << c.what;
    }
}

TEST_F(VelmoSettingsTest, ABufferConfigSetAfterAnotherProgramChangedTheRateIsCachedAsTheDriverHoldsIt) {
    ASSERT_TRUE(device_.refreshLatencyInfo());
    // The ASIO driver's own object changes the rate; this one has not seen it yet.
    AudioInterfaceDevice other;
    ASSERT_TRUE(other.start({}));
    ASSERT_TRUE(other.setSampleRate(96000));
    EXPECT_EQ(device_.latencyInfo().sampleRate, 44100u);

    ASSERT_TRUE(device_.setBufferConfig({6, 0, 3}));
    EXPECT_EQ(driverConfig(), (BufferConfig{6, 512, 3}));
    EXPECT_EQ(device_.bufferConfig(), (BufferConfig{6, 512, 3}));
    other.stop();
}

TEST_F(VelmoSettingsTest, StatusCountersAndTheLatencyTest) {
    DeviceStatus status{};
    std::memset(&status, 0x55, sizeof status);
    ASSERT_TRUE(device_.readStatus(status));
    EXPECT_EQ(status.clientCount, 0u);
    EXPECT_EQ(status.processingState, kProcessingIdle);
    EXPECT_EQ(errorCounters(status), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    for (std::uint32_t mask : {0u, 0x5u, 0x100u}) EXPECT_EQ(device_.resetCounters(mask), 0u) << mask;

    DpcLatencyReport report{};
    EXPECT_EQ(device_.startLatencyTest(), 0u);
    EXPECT_EQ(device_.resetLatencyTest(), 0u);
    ASSERT_TRUE(device_.readLatencyTest(&report, 40));  // the control panel's size: room for one second
    EXPECT_EQ(report.version, kDpcLatencyReportVersion);
    EXPECT_EQ(report.running, 1);
    EXPECT_EQ(report.count, 1u);
    EXPECT_EQ(device_.stopLatencyTest(), 0u);
    ASSERT_TRUE(device_.readLatencyTest(&report, sizeof report));
    EXPECT_EQ(report.running, 0);
}

TEST_F(VelmoSettingsTest, ChannelSettingsReachTheDeviceWithTheirIndex) {
    const std::uint8_t pair0 = Device::inputPairSelector(0);
    const std::uint8_t pair1 = Device::inputPairSelector(1);
    const std::uint8_t pair2 = Device::inputPairSelector(2);
    const std::uint8_t pair3 = Device::inputPairSelector(3);
    ASSERT_EQ(pair0, 3);
    ASSERT_EQ(pair3, 9);
    model()->clearRequestLog();
    bool on = false;
    std::uint32_t sensitivity = 7;

    EXPECT_TRUE(device_.setDirectThru(Device::kCurrentSettings, pair0, true));
    EXPECT_TRUE(device_.getDirectThru(Device::kCurrentSettings, pair0, on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(device_.setDirectThru(Device::kStartupConfig, pair3, true));
    EXPECT_TRUE(device_.setInputSensitivity(Device::kCurrentSettings, pair1, 0x81));  // passed unchanged
    EXPECT_TRUE(device_.getInputSensitivity(Device::kCurrentSettings, pair1, sensitivity));
    EXPECT_EQ(sensitivity, 1u);  // bit 0 of the reply
    EXPECT_EQ(device_.featureLevel(false), 2);
    EXPECT_EQ(device_.featureLevel(false), 2);  // cached: asked once
    device_.setMulticoreCable(Device::kCurrentSettings, pair2, true);
    EXPECT_TRUE(device_.getMulticoreCable(Device::kCurrentSettings, pair2, on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(device_.storeStartupConfig());
    EXPECT_EQ(device_.featureLevel(true), 2);  // asked again

    const std::vector<SeenVendorRequest> expected = {
        {false, 1, 1, 0x0003, 0},    {true, 1, 0, 0x0003, 1}, {false, 1, 1, 0x0109, 0},
        {false, 2, 0x81, 0x0005, 0}, {true, 2, 0, 0x0005, 1}, {true, 179, 0, 0x0002, 1},
        {false, 3, 1, 0x0007, 0},    {true, 3, 0, 0x0007, 1}, {false, 16, 0, 0x0000, 0},
        {true, 179, 0, 0x0002, 1},
    };
    EXPECT_EQ(machine_.vendorRequests(), expected);

    // The device holds what was sent; the store kept the edited startup set, not the current one.
    const hv::device::VelmoState state = model()->state();
    EXPECT_TRUE(state.current.directThru[0]);
    EXPECT_EQ(state.current.sensitivity[1], 0x81);
    EXPECT_TRUE(state.current.multicore[2]);
    EXPECT_EQ(state.startup, state.startupEdit);
    EXPECT_TRUE(state.startup.directThru[3]);
    EXPECT_FALSE(state.startup.directThru[0]);
    EXPECT_TRUE(device_.getDirectThru(Device::kStartupConfig, pair3, on));
    EXPECT_TRUE(on);
}

TEST_F(VelmoSettingsTest, RequestsTheDeviceRefusesFail) {
    // An input pair the device does not have: it stalls each request.
    bool on = true;
    std::uint32_t sensitivity = 7;
    EXPECT_FALSE(device_.getDirectThru(Device::kCurrentSettings, 4, on));
    EXPECT_FALSE(on);
    EXPECT_FALSE(device_.setDirectThru(Device::kCurrentSettings, 4, true));
    EXPECT_FALSE(device_.getInputSensitivity(Device::kStartupConfig, 11, sensitivity));
    EXPECT_EQ(sensitivity, 0u);
    EXPECT_FALSE(device_.setInputSensitivity(2, 3, 1));  // no such set

    // A feature level that cannot be read counts as 1, which hides the multicore cable.
    hv::usb::Fault stall;
    stall.kind = hv::usb::FaultKind::Stall;
    stall.endpoint = 0;
    stall.request = Device::kRequestFeatureLevel;
    machine_.usbBus().addFault(stall);
    EXPECT_EQ(device_.featureLevel(true), 1);
    model()->clearRequestLog();
    device_.setMulticoreCable(Device::kCurrentSettings, 3, true);
    EXPECT_FALSE(device_.getMulticoreCable(Device::kCurrentSettings, 3, on));
    EXPECT_FALSE(on);
    EXPECT_TRUE(machine_.vendorRequests().empty());
}

TEST_F(VelmoSettingsTest, LevelOneFirmwareHidesTheMulticoreCableAndItsLevelOutlivesAReconnect) {
    model()->setFeatureLevel(1);
    model()->clearRequestLog();
    bool on = true;
    EXPECT_FALSE(device_.getMulticoreCable(Device::kCurrentSettings, 3, on));
    EXPECT_FALSE(on);
    device_.setMulticoreCable(Device::kCurrentSettings, 3, true);
    const std::vector<SeenVendorRequest> seen = machine_.vendorRequests();
    ASSERT_EQ(seen.size(), 1u);  // only the level was asked
    EXPECT_EQ(seen[0].bRequest, Device::kRequestFeatureLevel);

    // Away and back with new firmware: the level is not asked again until a reread.
    model()->setFeatureLevel(2);
    ASSERT_TRUE(machine_.pull(0));
    ASSERT_TRUE(pumpUntil([&] { return !device_.isConnected(); }));
    ASSERT_TRUE(machine_.putBack(0));
    ASSERT_TRUE(pumpUntil([&] { return device_.isConnected(); }));
    model()->clearRequestLog();
    EXPECT_EQ(device_.featureLevel(false), 1);
    EXPECT_TRUE(machine_.vendorRequests().empty());
    EXPECT_EQ(device_.featureLevel(true), 2);
    EXPECT_TRUE(device_.getMulticoreCable(Device::kCurrentSettings, 3, on));
}

TEST_F(VelmoSettingsTest, AClientIsToldOfChangesAndMapsARingOfTheComputedSize) {
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DeviceStatus status{};
    EXPECT_FALSE(device_.registerClient(notification, reinterpret_cast<HANDLE>(0x7777)));
    ASSERT_TRUE(device_.readStatus(status));
    EXPECT_EQ(status.clientCount, 0u);
    ASSERT_TRUE(device_.registerClient(notification, period));
    ASSERT_TRUE(device_.readStatus(status));
    EXPECT_EQ(status.clientCount, 1u);

    EXPECT_EQ(pendingNotifications(device_), Codes{});
    ASSERT_TRUE(device_.setBufferConfig({6, 0, 2}));
    EXPECT_EQ(pendingNotifications(device_), Codes{AUDIO_NOTIFY_FORMAT_CHANGED});  // the USB buffer changed
    ASSERT_TRUE(device_.setBufferConfig({-1, 300, 2}));
    EXPECT_EQ(pendingNotifications(device_), Codes{AUDIO_NOTIFY_BUFFER_SIZE_CHANGED});
    ASSERT_TRUE(device_.setSampleRate(48000));
    EXPECT_EQ(pendingNotifications(device_), Codes{AUDIO_NOTIFY_FORMAT_CHANGED});

    // The ring the ASIO driver allocates for ten channels each way fits the driver exactly.
    ASSERT_EQ(device_.latencyInfo().bufferSize, 300u);
    const std::uint64_t size = Device::ringSize(10, 10, device_.latencyInfo().bufferSize);
    ASSERT_EQ(size, 40u + 16u * 300u * 20u);
    ClientRing owned(size);
    SharedBufferHeader* ring = owned.header();
    ASSERT_NE(ring, nullptr);
    // The header as the ASIO driver fills it: the shape, and every channel asked for.
    ring->bufferSize = 300;
    ring->numInputs = 10;
    ring->numOutputs = 10;
    ring->inputMask = ring->outputMask = 0x3FF;
    ring->totalSize = static_cast<std::uint32_t>(size) - 16;
    EXPECT_FALSE(device_.mapClientBuffer(ring));
    EXPECT_FALSE(device_.mapClientBuffer(nullptr));
    ring->totalSize = static_cast<std::uint32_t>(size);
    ASSERT_TRUE(device_.mapClientBuffer(ring));
    ASSERT_TRUE(device_.readStatus(status));
    EXPECT_EQ(status.clientCount, 1u);
    EXPECT_TRUE(device_.unmapClientBuffer());
    EXPECT_TRUE(device_.unregisterClient());
    ASSERT_TRUE(device_.readStatus(status));
    EXPECT_EQ(status.clientCount, 0u);

    CloseHandle(notification);
    CloseHandle(period);
}

}  // namespace
