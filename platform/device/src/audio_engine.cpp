#include <device/audio_engine.h>

#include <algorithm>
#include <climits>

namespace hv::device {
namespace {

std::int32_t decodeSlot(const std::uint8_t* p) {
    // Byte 0 is padding; bytes 1-3 are the sample, low byte first.
    return static_cast<std::int32_t>(std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24) >>
           8;
}

// The place of a frame the host never sent: no decoded sample is this far out of the 24-bit range.
constexpr std::int32_t kMissedMark = INT32_MIN;

void encodeSlot(std::int32_t sample, std::uint8_t* p) {
    auto v = static_cast<std::uint32_t>(sample);
    p[0] = 0;
    p[1] = static_cast<std::uint8_t>(v);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v >> 16);
}

}  // namespace

AudioEngine::AudioEngine() : clock_(48000, 0) {}

void AudioEngine::setRate(std::uint32_t rate, usb::Microframe now) {
    clock_.set(rate, clock_.ppm());
    origin_ = now;
    sink_.setRate(rate);
}

void AudioEngine::setPpm(double ppm, usb::Microframe now) {
    clock_.set(clock_.rate(), ppm);
    origin_ = now;
}

void AudioEngine::setInputStreaming(bool on, usb::Microframe now) {
    (void)now;
    if (on == inputStreaming_) return;
    inputStreaming_ = on;
    pendingIn_.clear();
    pendingInMicroframe_ = -1;
    lastInToken_ = -1;
    inStreamStart_ = -1;
    if (on) inputIndex_ = 0;
}

void AudioEngine::setOutputStreaming(bool on, usb::Microframe now) {
    (void)now;
    if (on == outputStreaming_) return;
    outputStreaming_ = on;
    endOfStream();
}

void AudioEngine::endOfStream() {
    fifo_.clear();
    state_ = Idle;
    dryMicroframes_ = 0;
    dryFrames_ = 0;
    lastOut_ = -1;
    missedMicroframes_ = 0;
    missedFrames_ = 0;
    missPhase16_ = 0;
    silenceHeld_ = 0;
    outAnswersInAfter_ = 0;
}

void AudioEngine::noteInToken(usb::Microframe m) {
    // After a pause longer than a stream's gaps, the host has started its inputs again.
    if (lastInToken_ < 0 || m - lastInToken_ > kIdleMicroframes) inStreamStart_ = m;
    lastInToken_ = m;
}

void AudioEngine::noteOutStart(usb::Microframe m) {
    // The host's first OUT request answers its first IN request, both starting on a frame: the
    // distance between their frames is the one between every IN slot and the OUT slot answering it.
    outAnswersInAfter_ = 0;
    if (inStreamStart_ < 0) return;
    const usb::Microframe distance =
        (m - m % usb::kMicroframesPerFrame) - (inStreamStart_ - inStreamStart_ % usb::kMicroframesPerFrame);
    if (distance > 0 && distance < kInSlotHistory) outAnswersInAfter_ = distance;
}

std::uint32_t AudioEngine::missedPacketFrames(usb::Microframe mf) {
    const usb::Microframe answered = mf - outAnswersInAfter_;
    if (outAnswersInAfter_ > 0 && inputStreaming_ && answered >= 0)
        return inSlotFrames_[static_cast<std::size_t>(answered % kInSlotHistory)];
    // Paced by the feedback, the packets carry the device's rate on average, so the packet that
    // never came was that long (to within a frame where the rate is not a whole number of frames
    // per microframe).
    std::uint64_t phase = std::uint64_t(missPhase16_) + clock_.step16();
    missPhase16_ = static_cast<std::uint32_t>(phase & 0xFFFF);
    return static_cast<std::uint32_t>(phase >> 16);
}

void AudioEngine::fillMissedPacket(usb::Microframe mf) {
    // A host that stops sending has ended the stream, unless it still asks for its inputs: then
    // its machine stalled, and the outputs it sends again go on in their places.
    const bool inputsGoOn = inputStreaming_ && lastInToken_ >= 0 && mf - lastInToken_ <= kIdleMicroframes;
    if (++missedMicroframes_ > kIdleMicroframes && !inputsGoOn) {
        endOfStream();
        return;
    }
    const std::uint32_t frames = missedPacketFrames(mf);
    Frame missed{};
    missed[0] = kMissedMark;
    for (std::uint32_t i = 0; i < frames && fifo_.size() < kFifoCapacity; ++i) fifo_.push_back(missed);
    missedFrames_ += frames;
}

void AudioEngine::setLoopback(bool on, std::uint32_t delayFrames) {
    loopback_ = on;
    loopbackDelay_ = delayFrames;
    loopbackLine_.assign(delayFrames, Frame{});
}

void AudioEngine::resetCounters() {
    counters_ = AudioCounters{};
    sink_.resetCounters();
}

void AudioEngine::advanceTo(usb::Microframe m) {
    if (m <= advanced_) return;
    if (!inputStreaming_ && state_ == Idle) {
        advanced_ = m;  // nothing runs: skip ahead at once
        return;
    }
    for (usb::Microframe mf = advanced_ + 1; mf <= m; ++mf) tick(mf);
    advanced_ = m;
}

void AudioEngine::play(const Frame& frame) {
    const bool missed = frame[0] == kMissedMark;
    const Frame silence{};
    // The sink hears the silence of missed packets once the stream goes on; if it ends there
    // instead, that was the end of the stream, not a gap.
    if (missed) {
        ++silenceHeld_;
    } else {
        for (; silenceHeld_ > 0; --silenceHeld_) sink_.frame(silence.data());
        sink_.frame(frame.data());
    }
    if (loopback_) {
        loopbackLine_.push_back(missed ? silence : frame);
        // Outputs running without inputs must not fill the line for ever.
        std::size_t limit = loopbackDelay_ + clock_.rate();
        while (loopbackLine_.size() > limit) loopbackLine_.pop_front();
    }
}

void AudioEngine::tick(usb::Microframe mf) {
    std::uint64_t local = mf >= origin_ ? static_cast<std::uint64_t>(mf - origin_) : 0;
    std::uint32_t frames = clock_.framesIn(local);

    // Outputs.
    if (outputStreaming_ && state_ != Idle && lastOut_ < mf - 1) fillMissedPacket(mf - 1);
    if (state_ == Priming && fifo_.size() >= primeFrames()) state_ = Playing;
    if (state_ == Playing) {
        std::uint32_t played = 0;
        for (; played < frames && !fifo_.empty(); ++played) {
            play(fifo_.front());
            fifo_.pop_front();
        }
        counters_.outputFramesPlayed += played;
        if (played < frames) {
            std::uint32_t missing = frames - played;
            dryFrames_ += missing;
            ++dryMicroframes_;
            if (loopback_)
                for (std::uint32_t i = 0; i < missing; ++i) loopbackLine_.push_back(Frame{});
            if (dryMicroframes_ > kIdleMicroframes) {
                // The host stopped sending: not an underflow, just the end of the stream.
                endOfStream();
            }
        } else {
            dryMicroframes_ = 0;
        }
    }

    // Inputs.
    if (inputStreaming_) {
        pendingIn_.resize(frames);
        pendingInFirstIndex_ = inputIndex_;
        inputIndex_ += frames;
        // The source's frames are drawn only if a packet asks for them (most microframes carry no
        // IN packet while the host is slow); the loopback line moves on every microframe.
        pendingInFromSource_ = !loopback_;
        if (loopback_) {
            for (auto& frame : pendingIn_) {
                if (!loopbackLine_.empty()) {
                    frame = loopbackLine_.front();
                    loopbackLine_.pop_front();
                } else {
                    frame = Frame{};
                }
            }
        }
        pendingInMicroframe_ = mf;
        inSlotFrames_[static_cast<std::size_t>(mf % kInSlotHistory)] =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(frames, UINT16_MAX));
    }
}

std::uint32_t AudioEngine::produceIn(usb::Microframe m, std::span<std::uint8_t> packet) {
    advanceTo(m);
    if (!inputStreaming_ || pendingInMicroframe_ != m) return 0;
    std::size_t fit = std::min<std::size_t>(pendingIn_.size(), packet.size() / kBytesPerFrame);
    counters_.inputOverrunFrames += pendingIn_.size() - fit;
    if (pendingInFromSource_)
        for (std::size_t i = 0; i < fit; ++i)
            source_.frame(pendingInFirstIndex_ + i, clock_.rate(), pendingIn_[i].data());
    for (std::size_t i = 0; i < fit; ++i)
        for (std::uint32_t c = 0; c < kChannels; ++c)
            encodeSlot(pendingIn_[i][c], packet.data() + i * kBytesPerFrame + c * kBytesPerSample);
    counters_.inputFrames += fit;
    inSlotFrames_[static_cast<std::size_t>(m % kInSlotHistory)] = static_cast<std::uint16_t>(fit);
    noteInToken(m);
    pendingInMicroframe_ = -1;  // sent once
    return static_cast<std::uint32_t>(fit * kBytesPerFrame);
}

void AudioEngine::consumeOut(usb::Microframe m, std::span<const std::uint8_t> packet) {
    advanceTo(m);
    if (!outputStreaming_) return;
    if (packet.size() % kBytesPerFrame) ++counters_.outputPartialFrames;
    std::size_t frames = packet.size() / kBytesPerFrame;
    lastOut_ = m;
    if (missedMicroframes_ > 0) {
        counters_.outputPacketsMissed += missedMicroframes_;
        counters_.outputFramesMissed += missedFrames_;
        missedMicroframes_ = 0;
        missedFrames_ = 0;
    }
    if (frames == 0) return;
    if (dryFrames_ > 0) {
        // Data again after running dry mid-stream: that was an underflow. The sink hears the
        // silence that was played, so a numbered pattern shows the gap.
        ++counters_.fifoUnderflows;
        counters_.fifoUnderflowFrames += dryFrames_;
        for (std::uint64_t i = 0; i < dryFrames_; ++i) sink_.frame(Frame{}.data());
        dryFrames_ = 0;
        dryMicroframes_ = 0;
    }
    counters_.outputFramesReceived += frames;
    for (std::size_t i = 0; i < frames; ++i) {
        if (fifo_.size() >= kFifoCapacity) {
            counters_.fifoOverflowFrames += frames - i;
            break;
        }
        Frame f;
        for (std::uint32_t c = 0; c < kChannels; ++c)
            f[c] = decodeSlot(packet.data() + i * kBytesPerFrame + c * kBytesPerSample);
        fifo_.push_back(f);
    }
    if (state_ == Idle) {
        noteOutStart(m);
        state_ = Priming;
    }
}

std::uint32_t AudioEngine::feedback(std::span<std::uint8_t> packet) {
    if (packet.size() < 4) return 0;
    // The device's rate in frames per microframe (16.16), nudged to keep the FIFO near its
    // working level: 1/256 frame per microframe for every frame off, at most half a frame.
    std::int64_t value = clock_.step16();
    if (state_ == Playing) {
        std::int64_t target = static_cast<std::int64_t>(2 * primeFrames());
        std::int64_t error = target - static_cast<std::int64_t>(fifo_.size());
        value += std::clamp<std::int64_t>(error * 256, -32768, 32768);
    }
    auto v = static_cast<std::uint32_t>(value);
    packet[0] = static_cast<std::uint8_t>(v);
    packet[1] = static_cast<std::uint8_t>(v >> 8);
    packet[2] = static_cast<std::uint8_t>(v >> 16);
    packet[3] = static_cast<std::uint8_t>(v >> 24);
    ++counters_.feedbackPackets;
    return 4;
}

}  // namespace hv::device
