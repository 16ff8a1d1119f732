#include <device/audio_sink.h>

namespace hv::device {
namespace {

// The frame number when every channel carries the pattern of the same frame, else nullopt.
std::optional<std::uint32_t> patternFrame(const std::int32_t* samples) {
    std::optional<std::uint32_t> frame;
    for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
        auto point = decodeTestPattern(samples[c]);
        if (!point || point->channel != c || (frame && *frame != point->frame)) return std::nullopt;
        frame = point->frame;
    }
    return frame;
}

}  // namespace

void AudioSink::frame(const std::int32_t* samples) {
    ++frames_;
    if (recorder_) recorder_->write(samples);
    auto pattern = patternFrame(samples);
    if (!pattern) {
        if (locked_) ++gaps_;
        locked_ = false;
        return;
    }
    ++patternFrames_;
    if (locked_ && *pattern != (lastPattern_ + 1) % kPatternFrameModulo) ++gaps_;
    locked_ = true;
    lastPattern_ = *pattern;
}

void AudioSink::resetCounters() {
    frames_ = gaps_ = patternFrames_ = 0;
    locked_ = false;
}

bool AudioSink::startRecording(const std::string& path, std::uint32_t rate) {
    recorder_.reset();  // its file complete before a new one may replace it
    recorder_ = WavWriter::create(path, rate, kMaxChannels);
    recordingPath_ = path;
    recordingRate_ = rate;
    return recorder_ != nullptr;
}

void AudioSink::setRate(std::uint32_t rate) {
    if (!recorder_ || rate == recordingRate_) return;
    if (recorder_->frames() == 0)
        startRecording(recordingPath_, rate);
    else
        recorder_.reset();
}

}  // namespace hv::device
