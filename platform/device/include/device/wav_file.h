// Minimal RIFF/WAVE PCM files: read 16-, 24- and 32-bit integer files, write 24-bit ones.
// Samples are 24-bit values in int32 (right-aligned, sign-extended), as the device carries them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hv::device {

struct WavData {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::vector<std::int32_t> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Nullopt when the file is missing, not PCM WAVE, or cut short.
std::optional<WavData> readWav(const std::string& path);

class WavWriter {
public:
    // Nullptr when the file cannot be created.
    static std::unique_ptr<WavWriter> create(const std::string& path, std::uint32_t rate,
                                             std::uint32_t channels);
    ~WavWriter();                           // completes the header
    void write(const std::int32_t* frame);  // one frame of `channels` samples
    std::uint64_t frames() const { return frames_; }

private:
    WavWriter(std::FILE* file, std::uint32_t channels) : file_(file), channels_(channels) {}
    std::FILE* file_;
    std::uint32_t channels_;
    std::uint64_t frames_ = 0;
};

}  // namespace hv::device
