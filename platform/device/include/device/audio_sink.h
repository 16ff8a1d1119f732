// Where the device's outputs go: counted, checked for gaps in the numbered test pattern, and
// optionally recorded to a WAV file.
#pragma once

#include <device/signal_source.h>
#include <device/wav_file.h>

#include <cstdint>
#include <memory>
#include <string>

namespace hv::device {

class AudioSink {
public:
    // One output frame of kMaxChannels samples.
    void frame(const std::int32_t* samples);

    // A discontinuity: after a run of numbered pattern frames, a frame that is not the next one
    // (a jump, a repeat, or anything that is not a pattern frame, such as inserted silence).
    std::uint64_t gaps() const { return gaps_; }
    std::uint64_t frames() const { return frames_; }
    std::uint64_t patternFrames() const { return patternFrames_; }
    void resetCounters();

    // Records the frames from now at `rate`, the rate they are played at.
    bool startRecording(const std::string& path, std::uint32_t rate);
    void stopRecording() { recorder_.reset(); }
    bool recording() const { return recorder_ != nullptr; }
    // The frames are played at `rate` from now. A recording without frames yet starts again at
    // it; one with frames ends there, its file whole at the one rate its header gives.
    void setRate(std::uint32_t rate);

private:
    std::uint64_t frames_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t patternFrames_ = 0;
    bool locked_ = false;
    std::uint32_t lastPattern_ = 0;
    std::unique_ptr<WavWriter> recorder_;
    std::string recordingPath_;
    std::uint32_t recordingRate_ = 0;
};

}  // namespace hv::device
