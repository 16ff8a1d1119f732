/*
 * Produces one frame of samples for every channel from one of four sources: silence, sine tones, a
 * counting test pattern or a looped WAV file. The factories set kind_ and the data that kind
 * needs, and frame() fills kMaxChannels values in the 24-bit range, sign-extended into int32.
 * decodeTestPattern inverts testPatternSample, so a receiver can check which frame and channel a
 * sample carries.
 */
#include <device/signal_source.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv::device {

std::int32_t testPatternSample(std::uint64_t frame, std::uint32_t channel) {
    // bits 4-23: the frame modulo 2^20, bits 0-3: the channel; sign-extended like every sample.
    std::uint32_t raw = static_cast<std::uint32_t>(frame % kPatternFrameModulo) << 4 | (channel & 0xF);
    // Shifting left by 8 and arithmetically back copies bit 23 into the top byte: raw 0x800000
    // becomes -8388608.
    return static_cast<std::int32_t>(raw << 8) >> 8;
}

std::optional<PatternPoint> decodeTestPattern(std::int32_t sample) {
    std::uint32_t raw = static_cast<std::uint32_t>(sample) & 0xFFFFFF;
    // The top byte must be the sign extension of bit 23, as testPatternSample produces; any other
    // value is not a pattern sample.
    if ((static_cast<std::uint32_t>(sample) >> 24) != (raw & 0x800000 ? 0xFFu : 0u)) return std::nullopt;
    if ((raw & 0xF) >= kMaxChannels) return std::nullopt;
    return PatternPoint{raw >> 4, raw & 0xF};
}

SignalSource SignalSource::silence() {
    return SignalSource{};
}

SignalSource SignalSource::tones(const std::array<Tone, kMaxChannels>& tones) {
    SignalSource s;
    s.kind_ = Kind::Tones;
    s.tones_ = tones;
    return s;
}

SignalSource SignalSource::testPattern() {
    SignalSource s;
    s.kind_ = Kind::TestPattern;
    return s;
}

std::optional<SignalSource> SignalSource::file(const std::string& path) {
    auto wav = readWav(path);
    // A file with no frames is refused because frame() takes the index modulo frames().
    if (!wav || wav->frames() == 0) return std::nullopt;
    SignalSource s;
    s.kind_ = Kind::File;
    // Copies of the source share one decoded, read-only sample buffer.
    s.file_ = std::make_shared<const WavData>(std::move(*wav));
    return s;
}

void SignalSource::frame(std::uint64_t index, std::uint32_t rate, std::int32_t* out) const {
    // Zeroing first leaves silent any channel the file lacks and any tone with no positive
    // frequency.
    for (std::uint32_t c = 0; c < kMaxChannels; ++c) out[c] = 0;
    switch (kind_) {
        case Kind::Silence:
            break;
        case Kind::TestPattern:
            for (std::uint32_t c = 0; c < kMaxChannels; ++c) out[c] = testPatternSample(index, c);
            break;
        case Kind::Tones:
            for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
                const Tone& t = tones_[c];
                if (t.frequency <= 0 || rate == 0) continue;
                // Phase from the frame index modulo one period's worth keeps precision for hours.
                double cycles = std::fmod(double(index) * t.frequency / rate, 1.0);
                double v = std::sin(2 * std::numbers::pi * cycles) * std::clamp(t.amplitude, 0.0, 1.0);
                // Amplitude is clamped to 0..1, so the result stays within ±0x7FFFFF, full scale
                // for 24 bits.
                out[c] = static_cast<std::int32_t>(std::lround(v * 0x7FFFFF));
            }
            break;
        case Kind::File: {
            const WavData& w = *file_;
            // The file loops and its samples are interleaved: with 100 frames and 2 channels,
            // index 250 reads frame 50, starting at sample 100.
            std::size_t at = static_cast<std::size_t>(index % w.frames()) * w.channels;
            for (std::uint32_t c = 0; c < kMaxChannels && c < w.channels; ++c) out[c] = w.samples[at + c];
            break;
        }
    }
}

}  // namespace hv::device
