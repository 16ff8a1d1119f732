// What the Audio Settings tab offers at each rate and how a USB buffer adapts the process buffer.
#include "audio_settings_choices.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint32_t> sizesOf(const std::vector<ProcessBufferChoice>& choices) {
    std::vector<std::uint32_t> sizes;
    for (const auto& c : choices) sizes.push_back(c.size);
    return sizes;
}

TEST(AudioSettingsChoices, MenusOfferTheSameDurationsAtEveryRate) {
    EXPECT_EQ(sampleRateChoices(), (std::vector<std::uint32_t>{44100, 48000, 88200, 96000}));
    EXPECT_EQ(usbBufferChoices(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    const std::vector<std::uint32_t> base{32, 48, 64, 96, 128, 192, 256, 512, 1024};
    const std::vector<std::uint32_t> doubled{64, 96, 128, 192, 256, 384, 512, 1024, 2048};
    EXPECT_EQ(sizesOf(processBufferChoices(44100)), base);
    EXPECT_EQ(sizesOf(processBufferChoices(48000)), base);
    EXPECT_EQ(sizesOf(processBufferChoices(88200)), doubled);
    EXPECT_EQ(sizesOf(processBufferChoices(96000)), doubled);
    for (const auto& choice : processBufferChoices(96000)) {
        EXPECT_NE(choice.presetIndex, 7);
        EXPECT_NE(choice.presetIndex, 9);
    }
}

TEST(AudioSettingsChoices, PresetSizes) {
    EXPECT_EQ(presetBufferSize(96000, 9), 1526u);  // never offered, but another client may set it
    EXPECT_EQ(presetBufferSize(48000, 5), 192u);
    EXPECT_EQ(presetBufferSize(48000, -1), std::nullopt);
    EXPECT_EQ(presetBufferSize(96000, 13), std::nullopt);
}

TEST(AudioSettingsChoices, AUsbBufferRaisesTheProcessBufferToTheFirstOfferedPresetThatCoversIt) {
    const struct {
        std::uint32_t rate, usbMs, minimum;
        std::optional<std::int32_t> preset;
    } cases[] = {
        {48000, 4, 192, 5},  // 128 samples are too short for 4 ms
        {44100, 3, 132, 5},  // 132.3 truncated; 192 is the first offered size above
        {96000, 4, 384, 5}, {48000, 1, 48, 1}, {44100, 1, 44, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minimumProcessBuffer(c.usbMs, c.rate), c.minimum) << c.rate << " " << c.usbMs;
        EXPECT_EQ(presetCovering(c.rate, c.minimum), c.preset) << c.rate << " " << c.usbMs;
    }
    EXPECT_EQ(presetCovering(48000, 5000), std::nullopt);
}

TEST(AudioSettingsChoices, LatencyText) {
    EXPECT_EQ(latencyText({48000, 192, 0, 96}), u"6.0 ms");
    EXPECT_EQ(latencyText({44100, 128, 0, 0}), u"2.9 ms");
    // No rate yet (a device that has not answered): no division, the placeholder.
    EXPECT_EQ(latencyText({0, 192, 0, 96}), u"-");
    EXPECT_EQ(latencyText({48000, 0, 0, 0}), u"0.0 ms");
}

}  // namespace
