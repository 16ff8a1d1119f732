// PCM WAV files: read (16, 24 or 32-bit integer samples) into 32-bit samples with the value in
// the upper bits, as ASIOSTInt32LSB holds it; written as 32-bit integer PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavData {
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int32_t> samples;  // interleaved
    std::uint64_t frames() const { return channels ? samples.size() / channels : 0; }
};

// False (with a reason) for a file that is missing, not RIFF/WAVE PCM, or cut short.
bool readWav(const std::string& path, WavData& out, std::string& error);
bool writeWav(const std::string& path, const WavData& data);
