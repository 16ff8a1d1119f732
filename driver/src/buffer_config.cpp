#include "buffer_config.h"

bool isStreamSampleRate(std::uint32_t rate) {
    switch (rate) {
        case 44100:
        case 48000:
        case 88200:
        case 96000:
        case 192000: return true;
        default: return false;
    }
}

bool normalizeBufferConfig(BufferConfig& config, std::int32_t presetIndex, std::uint32_t rate,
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

bool isValidBufferConfig(const BufferConfig& config) {
    return config.presetIndex >= kCustomBufferPreset && config.presetIndex <= kLastBufferPreset &&
           config.usbBufferMs <= kMaxUsbBufferMs && config.bufferSize >= processBufferSizes[0] &&
           config.bufferSize <= kMaxCustomBufferSize;
}

std::uint32_t bufferConfigChangeNotification(const BufferConfig& current, const BufferConfig& wanted) {
    const bool unchanged = wanted.presetIndex == current.presetIndex && wanted.usbBufferMs == current.usbBufferMs &&
                           (wanted.presetIndex != kCustomBufferPreset || wanted.bufferSize == current.bufferSize);
    if (unchanged) return AUDIO_NOTIFY_NONE;
    return wanted.usbBufferMs == current.usbBufferMs ? AUDIO_NOTIFY_BUFFER_SIZE_CHANGED : AUDIO_NOTIFY_FORMAT_CHANGED;
}
