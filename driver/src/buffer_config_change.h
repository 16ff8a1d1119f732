// Which notification a change of the buffer configuration calls for.
#pragma once

#include <buffer_config.h>

// The notification that taking `wanted` in place of `current` (both normalized) calls for:
// AUDIO_NOTIFY_NONE when nothing changes (the same preset and USB buffer, and for a custom size the
// same size), AUDIO_NOTIFY_BUFFER_SIZE_CHANGED when only the process buffer changes, and
// AUDIO_NOTIFY_FORMAT_CHANGED when the USB buffer changes.
std::uint32_t bufferConfigChangeNotification(const BufferConfig& current, const BufferConfig& wanted);
