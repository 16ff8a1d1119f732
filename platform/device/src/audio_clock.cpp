#include <device/audio_clock.h>

#include <cmath>

namespace hv::device {
namespace {

constexpr __int128 kScale = 1000000000;  // parts per billion
constexpr __int128 kMicroframesPerSecond = 8000;

}  // namespace

void AudioClock::set(std::uint32_t rate, double ppm) {
    rate_ = rate;
    ppm_ = ppm;
    auto ppb = static_cast<std::int64_t>(std::llround(ppm * 1000.0));
    scaledRate_ = __int128(rate) * (kScale + ppb);
    if (scaledRate_ < 0) scaledRate_ = 0;
    // At the nominal rate the count fits 64 bits for centuries (up to this many microframes).
    nominalLimit_ = ppb == 0 && rate != 0 ? UINT64_MAX / rate : 0;
}

std::uint64_t AudioClock::framesBefore(std::uint64_t n) const {
    // The 128-bit division is far slower, and runs for every microframe the device clocks.
    if (n <= nominalLimit_) return n * rate_ / std::uint64_t(kMicroframesPerSecond);
    return static_cast<std::uint64_t>(__int128(n) * scaledRate_ / (kMicroframesPerSecond * kScale));
}

std::uint32_t AudioClock::fraction16(std::uint64_t n) const {
    __int128 scaled = __int128(n) * scaledRate_ * 65536 / (kMicroframesPerSecond * kScale);
    return static_cast<std::uint32_t>(scaled & 0xFFFF);
}

std::uint32_t AudioClock::step16() const {
    return static_cast<std::uint32_t>(scaledRate_ * 65536 / (kMicroframesPerSecond * kScale));
}

}  // namespace hv::device
