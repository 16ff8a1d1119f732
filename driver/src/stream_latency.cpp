#include "stream_latency.h"

namespace {

// The device's fixed delay per rate band, in microseconds.
std::uint64_t deviceDelayMicroseconds(std::uint32_t rate) {
    switch (rate) {
        case 44100:
        case 48000:
            return 1367;
        case 88200:
        case 96000:
            return 967;
        case 192000:
            return 650;
        default:
            return 125;
    }
}

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX / 2 : a * b;
}

std::uint32_t toFrames(std::uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

}  // namespace

LatencyInfo computeLatencyInfo(std::uint32_t sampleRate, std::uint32_t bufferSize,
                               std::uint32_t usbBufferMs) {
    const std::uint64_t r = sampleRate;
    const std::uint64_t u = usbBufferMs;
    const std::uint64_t d = (times(r, deviceDelayMicroseconds(sampleRate)) + 500) / 1000000;
    const std::uint64_t input = (r + 500) / 8000 + d + (times(r, u) + 500) / 1000 + bufferSize;
    const std::uint64_t output = d + (times(2 * r, u + 2) + 500) / 2000;
    return LatencyInfo{sampleRate, bufferSize, toFrames(input), toFrames(output)};
}
