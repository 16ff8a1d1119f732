// The device's sample clock: the nominal rate times (1 + ppm), counted in frames per USB
// microframe. The per-microframe step is a 16.16 value; its fraction is carried from one
// microframe to the next exactly (the phase is derived from the microframe count, not summed),
// so the count never drifts from rate x (1 + ppm) x time by as much as one frame.
#pragma once

#include <usb/transfer.h>

#include <cstdint>

namespace hv::device {

class AudioClock {
public:
    AudioClock() = default;
    AudioClock(std::uint32_t rate, double ppm) { set(rate, ppm); }

    void set(std::uint32_t rate, double ppm);
    std::uint32_t rate() const { return rate_; }
    double ppm() const { return ppm_; }

    // Frames produced in microframes 0 .. n-1 counted from the clock's origin.
    std::uint64_t framesBefore(std::uint64_t n) const;
    // Frames produced in microframe n (44.1 kHz: 5 or 6).
    std::uint32_t framesIn(std::uint64_t n) const {
        return static_cast<std::uint32_t>(framesBefore(n + 1) - framesBefore(n));
    }
    // The phase at the start of microframe n in 16.16 frames, fraction only.
    std::uint32_t fraction16(std::uint64_t n) const;
    // Frames per microframe in 16.16, as a feedback endpoint reports them.
    std::uint32_t step16() const;
    // The largest number of frames one microframe can carry.
    std::uint32_t maxFramesPerMicroframe() const { return framesIn(0) + 1; }

private:
    std::uint32_t rate_ = 48000;
    double ppm_ = 0;
    // Frames per second scaled by 1e9: rate x (1e9 + parts per billion).
    __int128 scaledRate_ = __int128(48000) * 1000000000;
    std::uint64_t nominalLimit_ = UINT64_MAX / 48000;  // microframes counted in 64 bits (0: none)
};

}  // namespace hv::device
