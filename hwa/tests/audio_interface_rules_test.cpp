// The tables and rules of AudioInterfaceDevice that need no device: buffer sizes per rate, the
// normalisation it shares with the driver, supported rates, ring sizes, and a new object's caches.
#include <hwa/audio_interface_device.h>

#include "support/library_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

TEST(AudioInterfaceRules, BufferSizesOfferedPerRate) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t count;
        std::uint32_t first;
    } const cases[] = {{44100, 15, 32}, {48000, 15, 32}, {88200, 13, 64}, {96000, 13, 64}, {192000, 11, 128}};
    for (const auto& c : cases) {
        std::uint32_t count = 0;
        const std::uint32_t* sizes = AudioInterfaceDevice::processBufferSizesForRate(c.rate, count);
        EXPECT_EQ(count, c.count) << c.rate;
        EXPECT_EQ(sizes[0], c.first) << c.rate;
        EXPECT_EQ(sizes[count - 1], 4096u) << c.rate;
    }
    std::uint32_t count = 0;
    const std::uint32_t* sizes = AudioInterfaceDevice::processBufferSizesForRate(88200, count);
    EXPECT_NE(std::find(sizes, sizes + count, 1526u), sizes + count);
    EXPECT_EQ(std::find(sizes, sizes + count, 1536u), sizes + count);
}

TEST(AudioInterfaceRules, NormalizeBufferConfig) {
    struct Case {
        const char* what;
        BufferConfig in;
        std::int32_t preset;
        std::uint32_t rate;
        std::uint32_t usbMs;
        bool ok;
        BufferConfig out;
    } const cases[] = {
        {"index past the 96 kHz view takes its last entry", {0, 0, 1}, 20, 96000, 1, true, {12, 4096, 1}},
        {"custom size raised to the view's first entry", {-1, 16, 1}, -1, 44100, 1, true, {-1, 32, 1}},
        {"custom size held to the largest preset", {-1, 9000, 2}, -1, 48000, 2, true, {-1, 4096, 2}},
        {"a preset's size is the table's", {3, 999, 0}, 3, 44100, 0, true, {3, 96, 1}},
        {"192 kHz sees the view from 128", {0, 0, 4}, 0, 192000, 4, true, {0, 128, 4}},
        {"negative index other than -1 takes the last entry", {0, 0, 1}, -5, 48000, 1, true, {14, 4096, 1}},
        {"USB buffer above 4 ms changes nothing", {6, 256, 3}, 6, 48000, 5, false, {6, 256, 3}},
        {"unknown rate", {6, 256, 3}, 6, 22050, 3, false, {6, 1024, 3}},
    };
    for (const auto& c : cases) {
        BufferConfig config = c.in;
        EXPECT_EQ(AudioInterfaceDevice::normalizeBufferConfig(config, c.preset, c.rate, c.usbMs), c.ok) << c.what;
        EXPECT_EQ(config.presetIndex, c.out.presetIndex) << c.what;
        EXPECT_EQ(config.bufferSize, c.out.bufferSize) << c.what;
        EXPECT_EQ(config.usbBufferMs, c.out.usbBufferMs) << c.what;
    }
}

TEST(AudioInterfaceRules, SupportedSampleRates) {
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u}) EXPECT_TRUE(AudioInterfaceDevice::isSupportedSampleRate(rate));
    for (std::uint32_t rate : {0u, 32000u, 44099u, 192000u}) EXPECT_FALSE(AudioInterfaceDevice::isSupportedSampleRate(rate));
}

TEST(AudioInterfaceRules, RingSizeIn64BitsAndOnlyForShapesTheDriverTakes) {
    struct Case {
        std::uint32_t inputs;
        std::uint32_t outputs;
        std::uint32_t bufferSize;
        std::uint64_t size;
    } const cases[] = {
        {10, 10, 256, 81960},
        {10, 10, 32, 40 + 16 * 32 * 20},
        {10, 10, 4096, 40 + 16 * 4096 * 20},
        {0, 2, 64, 40 + 16 * 64 * 2},
        {10, 10, 31, 0},            // below the smallest buffer
        {10, 10, 4097, 0},          // above the largest the driver holds
        {10, 10, 0x10000000, 0},    // would wrap a 32-bit product to 40
        {0, 0, 256, 0},             // no channels
        {33, 10, 256, 0},           // more than a channel mask names
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioInterfaceDevice::ringSize(c.inputs, c.outputs, c.bufferSize), c.size)
            << c.inputs << "/" << c.outputs << "/" << c.bufferSize;
    }
}

TEST(AudioInterfaceRules, NewObjectHoldsTheDefaultsAndNoDevice) {
    HV::HWA2::Test::LibraryScope library;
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
