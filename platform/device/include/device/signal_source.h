// What the device's inputs hear when they are not looped back: silence, a tone per channel,
// numbered test patterns or a file.
#pragma once

#include <device/wav_file.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hv::device {

constexpr std::size_t kMaxChannels = 10;

// The numbered test pattern: every sample names its frame (modulo 2^20) and its channel, so a
// receiver sees any dropped, repeated or swapped sample. A silent frame is never a pattern
// frame, since its channels do not carry their own numbers.
std::int32_t testPatternSample(std::uint64_t frame, std::uint32_t channel);
struct PatternPoint {
    std::uint32_t frame;  // modulo 2^20
    std::uint32_t channel;
};
std::optional<PatternPoint> decodeTestPattern(std::int32_t sample);
constexpr std::uint32_t kPatternFrameModulo = 1u << 20;

struct Tone {
    double frequency = 0;  // Hz; 0 = silent channel
    double amplitude = 0;  // full scale = 1
};

class SignalSource {
public:
    enum class Kind { Silence, Tones, TestPattern, File };

    static SignalSource silence();
    static SignalSource tones(const std::array<Tone, kMaxChannels>& tones);
    static SignalSource testPattern();
    // Nullopt when the file cannot be read. The file loops; channels beyond its own are silent.
    static std::optional<SignalSource> file(const std::string& path);

    Kind kind() const { return kind_; }
    // The frame with this index (since the stream started) at this sample rate.
    void frame(std::uint64_t index, std::uint32_t rate, std::int32_t* out) const;

private:
    Kind kind_ = Kind::Silence;
    std::array<Tone, kMaxChannels> tones_{};
    std::shared_ptr<const WavData> file_;
};

}  // namespace hv::device
