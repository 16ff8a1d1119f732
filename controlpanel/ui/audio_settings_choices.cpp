/*
 * Derives the Audio Settings tab's menu contents and figures from AudioInterfaceDevice's tables.
 * Rates are filtered from kStreamSampleRates. Process-buffer choices keep their table index, so a
 * selection can go back to the device as a preset. presetCovering walks those same choices, so it
 * only proposes a preset that the menu also offers.
 */
#include "audio_settings_choices.h"

#include "control_panel_texts.h"

#include <hwa/audio_interface_device.h>

#include <buffer_config.h>

#include <algorithm>

namespace {

// Presets past the last one a request may name, and these two, are never offered.
constexpr std::uint32_t kOfferedPresets = kLastBufferPreset + 1;
// Indices into each rate's size table that isOffered rejects, in addition to the kOfferedPresets
// bound.
constexpr std::uint32_t kHiddenPresets[] = {7, 9};

bool isOffered(std::uint32_t index) {
    return std::find(std::begin(kHiddenPresets), std::end(kHiddenPresets), index) == std::end(kHiddenPresets);
}

}  // namespace

std::vector<std::uint32_t> sampleRateChoices() {
    std::vector<std::uint32_t> rates;
    for (std::uint32_t rate : kStreamSampleRates)
        if (AudioInterfaceDevice::isSupportedSampleRate(rate)) rates.push_back(rate);
    return rates;
}

std::vector<ProcessBufferChoice> processBufferChoices(std::uint32_t rate) {
    std::uint32_t count = 0;
    // The call sets count; a null table means the rate has none, and the result is an empty list.
    const std::uint32_t* sizes = AudioInterfaceDevice::processBufferSizesForRate(rate, count);
    std::vector<ProcessBufferChoice> choices;
    if (!sizes) return choices;
    // The loop stops at the smaller bound, so a short table is not read past its end and no preset
    // past kLastBufferPreset is listed.
    for (std::uint32_t i = 0; i < std::min(count, kOfferedPresets); ++i)
        if (isOffered(i)) choices.push_back({static_cast<std::int32_t>(i), sizes[i]});
    return choices;
}

// Every whole millisecond the driver takes, from the shortest.
std::vector<std::uint32_t> usbBufferChoices() {
    std::vector<std::uint32_t> choices;
    for (std::uint32_t ms = 1; ms <= kMaxUsbBufferMs; ++ms) choices.push_back(ms);
    return choices;
}

std::optional<std::uint32_t> presetBufferSize(std::uint32_t rate, std::int32_t presetIndex) {
    std::uint32_t count = 0;
    const std::uint32_t* sizes = AudioInterfaceDevice::processBufferSizesForRate(rate, count);
    // A custom preset -1 casts to 4294967295, which is at least any count, so it yields nullopt.
    const auto index = static_cast<std::uint32_t>(presetIndex);
    if (!sizes || index >= count) return std::nullopt;
    return sizes[index];
}

std::u16string latencyText(const LatencyInfo& info) {
    if (info.sampleRate == 0) return placeholderText();
    const std::uint32_t frames = info.bufferSize + info.outputLatency;
    // For example, a 64-frame buffer plus 32 output frames at 48000 Hz gives 96 * 1000 / 48000 =
    // 2.0, shown as "2.0 ms".
    const float ms = static_cast<float>(frames) * 1000.0f / static_cast<float>(info.sampleRate);
    return formatText("%.1f ms", static_cast<double>(ms));
}

std::uint32_t minimumProcessBuffer(std::uint32_t usbBufferMs, std::uint32_t rate) {
    const std::uint32_t product = usbBufferMs * rate;
    // For example, 4 ms at 48000 Hz gives 192000 * 0.001 = 192 frames.
    return static_cast<std::uint32_t>(static_cast<double>(product) * 0.001);
}

std::optional<std::int32_t> presetCovering(std::uint32_t rate, std::uint32_t minimumFrames) {
    // Returns the first match in table order, among offered presets only.
    for (const ProcessBufferChoice& choice : processBufferChoices(rate))
        if (choice.size >= minimumFrames) return choice.presetIndex;
    return std::nullopt;
}
