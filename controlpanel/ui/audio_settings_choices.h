// What the Audio Settings tab offers and how it adapts one setting to another: the sample rates,
// the process-buffer presets of a rate, the USB buffer lengths, the latency text, and the
// process buffer that a longer USB buffer needs.
#pragma once

#include <hvaudio_protocol.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProcessBufferChoice {
    std::int32_t presetIndex;
    std::uint32_t size;
    bool operator==(const ProcessBufferChoice&) const = default;
};

// The rates the interface supports, in the menu's order.
std::vector<std::uint32_t> sampleRateChoices();
// The presets below the smaller of the rate's count and 11, without 7 and 9: the same durations at
// every rate.
std::vector<ProcessBufferChoice> processBufferChoices(std::uint32_t rate);
std::vector<std::uint32_t> usbBufferChoices();

// The size of a preset at a rate; none for a custom size (preset -1) or an index past the table.
std::optional<std::uint32_t> presetBufferSize(std::uint32_t rate, std::int32_t presetIndex);

// The output latency in ms, one decimal; the placeholder while the rate is unknown (0).
std::u16string latencyText(const LatencyInfo& info);

// The shortest process buffer (frames) that covers a USB buffer at a rate.
std::uint32_t minimumProcessBuffer(std::uint32_t usbBufferMs, std::uint32_t rate);
// The first offered preset at least that long; none when no offered preset is.
std::optional<std::int32_t> presetCovering(std::uint32_t rate, std::uint32_t minimumFrames);
