// Rules of the stream's buffer configuration: the process buffer (a preset of the rate's view of
// processBufferSizes, or a custom size) and the USB buffer in milliseconds. The driver applies
// them to every request and the user-mode programs to their view of the settings, so both sides
// agree on what a configuration becomes.
#pragma once

#include "hvaudio_protocol.h"
#include "process_buffer_sizes.h"

#include <cstdint>

// A custom size is held to the table's range, so nothing derived from it (rings, latencies,
// the shared ring's size) can grow past what the presets allow.
inline constexpr std::uint32_t kMaxCustomBufferSize = kLargestProcessBufferSize;

// The rates a stream can run at, in Hz, ascending. The highest only comes from the device: a
// client may ask for the others.
inline constexpr std::uint32_t kStreamSampleRates[] = {44100, 48000, 88200, 96000, 192000};
inline constexpr std::uint32_t kDeviceOnlySampleRate = 192000;

constexpr bool isStreamSampleRate(std::uint32_t rate) {
    for (std::uint32_t known : kStreamSampleRates)
        if (rate == known) return true;
    return false;
}

// The rates a client may ask for.
constexpr bool isClientSampleRate(std::uint32_t rate) {
    return isStreamSampleRate(rate) && rate != kDeviceOnlySampleRate;
}

// Sets `config` for `presetIndex` at `rate` with `usbBufferMs` (0 means 1). A preset takes the
// size of the rate's view (an index past the view becomes its last entry); a custom size is held
// between the view's first entry and kMaxCustomBufferSize and keeps config.presetIndex.
// False for an unknown rate (bufferSize then becomes 1024) or a USB buffer above 4 ms (config
// unchanged).
constexpr bool normalizeBufferConfig(BufferConfig& config, std::int32_t presetIndex, std::uint32_t rate,
                                     std::uint32_t usbBufferMs) {
    if (!isStreamSampleRate(rate)) {
        config.bufferSize = 1024;
        return false;
    }
    if (usbBufferMs > kMaxUsbBufferMs) return false;
    config.usbBufferMs = usbBufferMs == 0 ? 1 : usbBufferMs;

    std::uint32_t count = 0;
    const std::uint32_t* sizes = processBufferSizesForRate(rate, &count);
    if (presetIndex == kCustomBufferPreset) {
        if (config.bufferSize < sizes[0]) config.bufferSize = sizes[0];
        if (config.bufferSize > kMaxCustomBufferSize) config.bufferSize = kMaxCustomBufferSize;
        return true;
    }
    // Compared unsigned, so a negative index other than -1 also takes the last entry.
    std::uint32_t index = static_cast<std::uint32_t>(presetIndex);
    if (index >= count) index = count - 1;
    config.presetIndex = static_cast<std::int32_t>(index);
    config.bufferSize = sizes[index];
    return true;
}

// What a request may set: presetIndex -1 to 10, usbBufferMs up to 4, bufferSize 32 to
// kMaxCustomBufferSize.
constexpr bool isValidBufferConfig(const BufferConfig& config) {
    return config.presetIndex >= kCustomBufferPreset && config.presetIndex <= kLastBufferPreset &&
           config.usbBufferMs <= kMaxUsbBufferMs && config.bufferSize >= processBufferSizes[0] &&
           config.bufferSize <= kMaxCustomBufferSize;
}
