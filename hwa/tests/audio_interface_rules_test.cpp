// The tables and rules of AudioInterfaceDevice that need no device: the buffer sizes and the
// normalisation it takes from the driver, supported rates, ring sizes, and a new object's caches.
#include <hwa/audio_interface_device.h>

#include "support/library_scope.h"

#include <buffer_config.h>
#include <process_buffer_sizes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The buffer size table and the normalisation are the driver's own (its tests cover them); the
// object's static forms must hand back exactly what the driver's give.
TEST(AudioInterfaceRules, BufferSizesAndNormalisationAreTheDriversOwn) {
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u, 192000u}) {
        std::uint32_t count = 0;
        std::uint32_t driverCount = 0;
        const std::uint32_t* sizes = AudioInterfaceDevice::processBufferSizesForRate(rate, count);
        EXPECT_EQ(sizes, ::processBufferSizesForRate(rate, &driverCount)) << rate;
        EXPECT_EQ(count, driverCount) << rate;
    }
    struct Case {
        BufferConfig in;
        std::int32_t preset;
        std::uint32_t rate;
        std::uint32_t usbMs;
    } const cases[] = {
        {{-1, 16, 1}, -1, 44100, 1},  // custom, raised
        {{3, 999, 0}, 3, 44100, 0},   // a preset, with a USB buffer raised to 1 ms
        {{0, 0, 1}, 20, 96000, 1},    // past the view
        {{6, 256, 3}, 6, 48000, 5},   // refused, unchanged
        {{6, 256, 3}, 6, 22050, 3},   // refused, changed
    };
    for (const auto& c : cases) {
        BufferConfig mine = c.in;
        BufferConfig drivers = c.in;
        EXPECT_EQ(AudioInterfaceDevice::normalizeBufferConfig(mine, c.preset, c.rate, c.usbMs),
                  ::normalizeBufferConfig(drivers, c.preset, c.rate, c.usbMs))
            << c.preset << "@" << c.rate;
        EXPECT_EQ(std::memcmp(&mine, &drivers, sizeof mine), 0) << c.preset << "@" << c.rate;
    }
}

TEST(AudioInterfaceRules, SupportedSampleRates) {
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u})
        EXPECT_TRUE(AudioInterfaceDevice::isSupportedSampleRate(rate));
    for (std::uint32_t rate : {0u, 32000u, 44099u, 192000u})
        EXPECT_FALSE(AudioInterfaceDevice::isSupportedSampleRate(rate));
}

TEST(AudioInterfaceRules, RingSizeIn64BitsAndOnlyForShapesTheDriverTakes) {
    struct Case {
        std::uint32_t inputs;
        std::uint32_t outputs;
        std::uint32_t bufferSize;
        std::uint64_t size;
    } const cases[] = {
        {10, 10, 256, 81960},
        {10, 10, 32, 40 + 4 * 32 * 32 * 20},  // 32 slots: a small period gets more of them
        {10, 10, 4096, 40 + 16 * 4096 * 20},
        {0, 2, 64, 40 + 4 * 16 * 64 * 2},
        {10, 10, 31, 0},          // below the smallest buffer
        {10, 10, 4097, 0},        // above the largest the driver holds
        {10, 10, 0x10000000, 0},  // would wrap a 32-bit product to 40
        {0, 0, 256, 0},           // no channels
        {33, 10, 256, 0},         // more than a channel mask names
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioInterfaceDevice::ringSize(c.inputs, c.outputs, c.bufferSize), c.size)
            << c.inputs << "/" << c.outputs << "/" << c.bufferSize;
    }
}

TEST(AudioInterfaceRules, NewObjectHoldsTheDefaultsAndNoDevice) {
    HV::HWA2::test::LibraryScope library;
    AudioInterfaceDevice device;
    const LatencyInfo latency = device.latencyInfo();
    EXPECT_EQ(latency.sampleRate, 48000u);
    EXPECT_EQ(latency.bufferSize, 192u);
    EXPECT_EQ(latency.inputLatency, 0u);
    EXPECT_EQ(latency.outputLatency, 0u);
    const BufferConfig config = device.bufferConfig();
    EXPECT_EQ(config.presetIndex, 5);
    EXPECT_EQ(config.bufferSize, 192u);
    EXPECT_EQ(config.usbBufferMs, 1u);
    EXPECT_FALSE(device.isConnected());
    ASSERT_NE(device.device(), nullptr);
    EXPECT_EQ(device.device()->kind(), HV::HWA2::USBDevice::kKindXMOS);
    // Without a device every request fails with the routine's code, and the caches stay.
    EXPECT_FALSE(device.refreshLatencyInfo());
    EXPECT_FALSE(device.setSampleRate(96000));
    EXPECT_NE(device.resetCounters(0), 0u);
    EXPECT_EQ(device.latencyInfo().sampleRate, 48000u);
}

}  // namespace
