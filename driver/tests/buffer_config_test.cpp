#include <buffer_config.h>
#include <buffer_config_change.h>
#include <process_buffer_sizes.h>
#include <stream_latency.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ProcessBufferSizes, EachRateBandSeesTheTableFromALaterEntry) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t count;
        std::uint32_t first;
    } cases[] = {{44100, 15, 32}, {48000, 15, 32},  {48001, 13, 64},  {88200, 13, 64},
                 {96000, 13, 64}, {96001, 11, 128}, {192000, 11, 128}};
    for (const auto& c : cases) {
        std::uint32_t count = 0;
        const std::uint32_t* view = processBufferSizesForRate(c.rate, &count);
        EXPECT_EQ(count, c.count) << c.rate;
        EXPECT_EQ(view[0], c.first) << c.rate;
        EXPECT_EQ(view[count - 1], 4096u) << c.rate;
    }
    std::uint32_t count = 0;
    const std::uint32_t* view = processBufferSizesForRate(88200, &count);
    EXPECT_NE(std::find(view, view + count, 1526u), view + count);
    EXPECT_EQ(std::find(view, view + count, 1536u), view + count);
}

TEST(BufferConfigRules, NormalizeTakesPresetSizesFromTheRatesViewAndBoundsCustomSizes) {
    struct Case {
        const char* what;
        BufferConfig in;
        std::int32_t preset;
        std::uint32_t rate;
        std::uint32_t usbMs;
        bool ok;
        BufferConfig out;
    } cases[] = {
        {"custom below the view at 44.1 kHz", {-1, 16, 1}, -1, 44100, 1, true, {-1, 32, 1}},
        {"custom below the view at 48 kHz", {-1, 20, 2}, -1, 48000, 2, true, {-1, 32, 2}},
        {"custom below the view at 96 kHz", {-1, 20, 2}, -1, 96000, 2, true, {-1, 64, 2}},
        {"custom below the view at 192 kHz", {-1, 20, 2}, -1, 192000, 2, true, {-1, 128, 2}},
        {"custom inside the range", {-1, 1000, 2}, -1, 48000, 2, true, {-1, 1000, 2}},
        {"custom above the largest preset", {-1, 100000, 2}, -1, 48000, 2, true, {-1, 4096, 2}},
        {"custom at the top of a 32-bit word", {-1, 0xFFFFFFFF, 4}, -1, 96000, 4, true, {-1, 4096, 4}},
        {"a preset's size is always the table's", {3, 999, 0}, 3, 44100, 0, true, {3, 96, 1}},
        {"index 10 at 96 kHz", {0, 0, 3}, 10, 96000, 3, true, {10, 2048, 3}},
        {"index 9 at 96 kHz", {0, 0, 3}, 9, 96000, 3, true, {9, 1526, 3}},
        {"index 6 at 48 kHz", {0, 0, 3}, 6, 48000, 3, true, {6, 256, 3}},
        {"index 0 at 192 kHz is the view's first entry", {0, 0, 4}, 0, 192000, 4, true, {0, 128, 4}},
        {"index 6 at 96 kHz", {6, 256, 3}, 6, 96000, 3, true, {6, 512, 3}},
        {"index 11 stays inside the 48 kHz view", {0, 0, 1}, 11, 48000, 1, true, {11, 1526, 1}},
        {"index past the view takes its last entry", {0, 0, 1}, 11, 192000, 1, true, {10, 4096, 1}},
        {"index past the 96 kHz view", {0, 0, 1}, 20, 96000, 1, true, {12, 4096, 1}},
        {"index far past the view", {0, 0, 1}, 200, 44100, 1, true, {14, 4096, 1}},
        {"negative index compares unsigned", {0, 0, 1}, -2, 48000, 1, true, {14, 4096, 1}},
        {"unknown rate", {6, 256, 3}, 6, 32000, 3, false, {6, 1024, 3}},
        {"USB buffer above 4 ms", {6, 256, 3}, 6, 48000, 5, false, {6, 256, 3}},
    };
    for (const auto& c : cases) {
        BufferConfig config = c.in;
        EXPECT_EQ(normalizeBufferConfig(config, c.preset, c.rate, c.usbMs), c.ok) << c.what;
        EXPECT_EQ(config.presetIndex, c.out.presetIndex) << c.what;
        EXPECT_EQ(config.bufferSize, c.out.bufferSize) << c.what;
        EXPECT_EQ(config.usbBufferMs, c.out.usbBufferMs) << c.what;
    }
}

TEST(BufferConfigRules, ValidConfigurations) {
    struct Case {
        BufferConfig config;
        bool valid;
    } cases[] = {
        {{-1, 32, 4}, true},    {{10, 1024, 0}, true},  {{-1, 4096, 1}, true},
        {{11, 1526, 1}, false}, {{-2, 256, 1}, false},  {{0, 31, 1}, false},
        {{0, 32, 5}, false},    {{-1, 4097, 1}, false}, {{-1, 0xFFFFFFFF, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidBufferConfig(c.config), c.valid)
            << c.config.presetIndex << "/" << c.config.bufferSize << "/" << c.config.usbBufferMs;
    }
}

TEST(BufferConfigRules, ChangeNotifications) {
    struct Case {
        const char* what;
        BufferConfig current;
        BufferConfig wanted;
        std::uint32_t code;
    } cases[] = {
        {"the same preset", {6, 256, 3}, {6, 256, 3}, AUDIO_NOTIFY_NONE},
        {"the same custom size", {-1, 300, 2}, {-1, 300, 2}, AUDIO_NOTIFY_NONE},
        {"another preset", {6, 256, 3}, {7, 384, 3}, AUDIO_NOTIFY_BUFFER_SIZE_CHANGED},
        {"from a preset to a custom size of the same frames",
         {6, 256, 3},
         {-1, 256, 3},
         AUDIO_NOTIFY_BUFFER_SIZE_CHANGED},
        {"another custom size", {-1, 300, 2}, {-1, 301, 2}, AUDIO_NOTIFY_BUFFER_SIZE_CHANGED},
        {"another USB buffer", {6, 256, 3}, {6, 256, 2}, AUDIO_NOTIFY_FORMAT_CHANGED},
        {"both", {6, 256, 3}, {-1, 100, 1}, AUDIO_NOTIFY_FORMAT_CHANGED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bufferConfigChangeNotification(c.current, c.wanted), c.code) << c.what;
}

TEST(StreamLatency, FiguresPerRateBand) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t bufferSize;
        std::uint32_t usbMs;
        std::uint32_t input;
        std::uint32_t output;
    } cases[] = {
        {48000, 256, 3, 471, 305},      // 6 + 65 + 144 + 256 and 65 + 240
        {44100, 256, 3, 453, 280},      // 5 + 60 + 132 + 256 and 60 + 220
        {96000, 512, 1, 712, 380},      // 12 + 92 + 96 + 512 and 92 + 288
        {192000, 1024, 4, 1940, 1276},  // 24 + 124 + 768 + 1024 and 124 + 1152
        {32000, 32, 2, 104, 132},       // any other rate: 125 us of device delay
    };
    for (const auto& c : cases) {
        const LatencyInfo info = computeLatencyInfo(c.rate, c.bufferSize, c.usbMs);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.bufferSize, c.bufferSize);
        EXPECT_EQ(info.inputLatency, c.input) << c.rate;
        EXPECT_EQ(info.outputLatency, c.output) << c.rate;
    }
    // Figures too large for a 32-bit reply stop at its largest value instead of wrapping.
    const LatencyInfo huge = computeLatencyInfo(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(huge.inputLatency, 0xFFFFFFFFu);
    EXPECT_EQ(huge.outputLatency, 0xFFFFFFFFu);
}

}  // namespace
