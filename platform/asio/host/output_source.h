// What the host plays on the ten outputs: the numbered loopback pattern, a sine, silence, or a
// WAV file (its channels on the outputs in order, repeated from the start when it ends).
#pragma once

#include "wav_file.h"

#include <cstdint>

class OutputSource {
public:
    enum class Kind { Pattern, Sine, Silence, File };

    void setPattern() { kind_ = Kind::Pattern; }
    void setSine(double frequency) {
        kind_ = Kind::Sine;
        frequency_ = frequency;
    }
    void setSilence() { kind_ = Kind::Silence; }
    void setFile(WavData data) {
        kind_ = Kind::File;
        file_ = std::move(data);
    }
    Kind kind() const { return kind_; }

    // Sample `n` of the stream for output `channel` at `rate`, as the host sample.
    std::int32_t sample(int channel, std::uint64_t n, double rate) const;

private:
    Kind kind_ = Kind::Pattern;
    double frequency_ = 1000.0;
    WavData file_;
};
