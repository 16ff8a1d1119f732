#include "buffer_config_change.h"

std::uint32_t bufferConfigChangeNotification(const BufferConfig& current, const BufferConfig& wanted) {
    const bool unchanged =
        wanted.presetIndex == current.presetIndex && wanted.usbBufferMs == current.usbBufferMs &&
        (wanted.presetIndex != kCustomBufferPreset || wanted.bufferSize == current.bufferSize);
    if (unchanged) return AUDIO_NOTIFY_NONE;
    return wanted.usbBufferMs == current.usbBufferMs ? AUDIO_NOTIFY_BUFFER_SIZE_CHANGED
                                                     : AUDIO_NOTIFY_FORMAT_CHANGED;
}
