// Rules of the stream's buffer configuration: the process buffer (a preset of the rate's view of
// processBufferSizes, or a custom size) and the USB buffer in milliseconds.
#pragma once

#include <hvaudio_protocol.h>
#include <process_buffer_sizes.h>

#include <cstdint>

// A custom size is held to the table's range, so nothing derived from it (rings, latencies,
// the shared ring's size) can grow past what the presets allow.
constexpr std::uint32_t kMaxCustomBufferSize = kLargestProcessBufferSize;

// 44100, 48000, 88200, 96000 or 192000 Hz: the rates a stream can run at.
bool isStreamSampleRate(std::uint32_t rate);

// Sets `config` for `presetIndex` at `rate` with `usbBufferMs` (0 means 1). A preset takes the
// size of the rate's view (an index past the view becomes its last entry); a custom size is held
// between the view's first entry and kMaxCustomBufferSize and keeps config.presetIndex.
// False for an unknown rate (bufferSize then becomes 1024) or a USB buffer above 4 ms (config
// unchanged).
bool normalizeBufferConfig(BufferConfig& config, std::int32_t presetIndex, std::uint32_t rate,
                           std::uint32_t usbBufferMs);

// What a request may set: presetIndex -1 to 10, usbBufferMs up to 4, bufferSize 32 to
// kMaxCustomBufferSize.
bool isValidBufferConfig(const BufferConfig& config);

// The notification that taking `wanted` in place of `current` (both normalized) calls for:
// AUDIO_NOTIFY_NONE when nothing changes (the same preset and USB buffer, and for a custom size the
// same size), AUDIO_NOTIFY_BUFFER_SIZE_CHANGED when only the process buffer changes, and
// AUDIO_NOTIFY_FORMAT_CHANGED when the USB buffer changes.
std::uint32_t bufferConfigChangeNotification(const BufferConfig& current, const BufferConfig& wanted);
