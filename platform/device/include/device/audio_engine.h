// The device's audio path, driven by the bus's microframes: the sample clock, the inputs
// (a signal source, or the outputs looped back with a delay) sent on the IN endpoint, the OUT
// endpoint's data drained into a FIFO at the device's own rate, and the feedback value.
//
// Each microframe the device first plays the output frames that microframe's clock tick asks
// for, then takes that tick's input frames, which the IN packet of the same microframe carries.
// A microframe whose OUT packet never came (the host missed its slot) is a gap of silence at
// that packet's own place in the FIFO, as long as the packet that never came, so the frames after
// it keep their place and the round trip does not move. A host that paces its outputs by the
// inputs sends each OUT packet with the frames of the IN slot it answers, a fixed number of
// microframes earlier: the device learns that distance when both streams begin, and a missed
// OUT slot is as long as the IN slot it answers (at 44.1 kHz 5 or 6 frames, exactly as the host
// had it). Without inputs the gap is as long as a packet at the device's rate. OUT packets missing
// for 64 microframes mean the host stopped, unless it still asks for its inputs (its machine
// stalled): then the gap goes on until its OUT packets come again.
// A FIFO that runs dry while playing and gets data again within 64 microframes counts one
// underflow (and the missing frames); a longer silence means the host stopped, and playing
// starts again once the FIFO is primed.
#pragma once

#include <device/audio_clock.h>
#include <device/audio_sink.h>
#include <device/signal_source.h>
#include <device/velmo_descriptors.h>

#include <usb/transfer.h>

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace hv::device {

struct AudioCounters {
    std::uint64_t inputFrames = 0;         // frames sent to the host
    std::uint64_t inputOverrunFrames = 0;  // frames an IN packet had no room for
    std::uint64_t outputFramesReceived = 0;
    std::uint64_t outputFramesPlayed = 0;
    std::uint64_t outputPacketsMissed = 0;  // microframes mid-stream with no OUT packet
    std::uint64_t outputFramesMissed = 0;   // the silence played in their place
    std::uint64_t fifoUnderflows = 0;
    std::uint64_t fifoUnderflowFrames = 0;
    std::uint64_t fifoOverflowFrames = 0;
    std::uint64_t outputPartialFrames = 0;  // OUT packets whose length is not whole frames
    std::uint64_t feedbackPackets = 0;
};

class AudioEngine {
public:
    using Frame = std::array<std::int32_t, kMaxChannels>;
    static constexpr std::size_t kFifoCapacity = 4096;       // frames
    static constexpr usb::Microframe kIdleMicroframes = 64;  // dry this long: the host stopped

    AudioEngine();

    void setRate(std::uint32_t rate, usb::Microframe now);
    void setPpm(double ppm, usb::Microframe now);
    const AudioClock& clock() const { return clock_; }

    void setInputStreaming(bool on, usb::Microframe now);
    void setOutputStreaming(bool on, usb::Microframe now);
    bool inputStreaming() const { return inputStreaming_; }
    bool outputStreaming() const { return outputStreaming_; }

    void setSource(SignalSource source) { source_ = std::move(source); }
    const SignalSource& source() const { return source_; }
    void setLoopback(bool on, std::uint32_t delayFrames);
    bool loopback() const { return loopback_; }
    std::uint32_t loopbackDelay() const { return loopbackDelay_; }

    void advanceTo(usb::Microframe m);
    std::uint32_t produceIn(usb::Microframe m, std::span<std::uint8_t> packet);
    void consumeOut(usb::Microframe m, std::span<const std::uint8_t> packet);
    std::uint32_t feedback(std::span<std::uint8_t> packet);

    const AudioCounters& counters() const { return counters_; }
    void resetCounters();
    std::size_t fifoLevel() const { return fifo_.size(); }
    bool playing() const { return state_ == Playing; }
    // Outputs waiting to be played, or playing: the device needs its microframes to run.
    bool busy() const { return state_ != Idle; }
    AudioSink& sink() { return sink_; }
    const AudioSink& sink() const { return sink_; }

private:
    enum State { Idle, Priming, Playing };
    void tick(usb::Microframe mf);
    void play(const Frame& frame);
    void fillMissedPacket(usb::Microframe mf);
    std::uint32_t missedPacketFrames(usb::Microframe mf);
    void noteInToken(usb::Microframe m);
    void noteOutStart(usb::Microframe m);
    void endOfStream();
    std::size_t primeFrames() const { return 2 * clock_.maxFramesPerMicroframe(); }

    AudioClock clock_;
    usb::Microframe origin_ = 0;  // the clock's microframe 0
    usb::Microframe advanced_ = -1;
    bool inputStreaming_ = false;
    bool outputStreaming_ = false;
    SignalSource source_;
    bool loopback_ = false;
    std::uint32_t loopbackDelay_ = 0;
    std::deque<Frame> loopbackLine_;
    std::uint64_t inputIndex_ = 0;  // frames the inputs produced since streaming began
    std::vector<Frame> pendingIn_;  // this microframe's input frames
    usb::Microframe pendingInMicroframe_ = -1;
    std::uint64_t pendingInFirstIndex_ = 0;  // the source's index of pendingIn_[0]
    bool pendingInFromSource_ = false;       // pendingIn_ is still to be drawn from the source
    std::deque<Frame> fifo_;
    State state_ = Idle;
    usb::Microframe dryMicroframes_ = 0;
    std::uint64_t dryFrames_ = 0;            // frames missing in the current dry spell
    usb::Microframe lastOut_ = -1;           // the microframe of the last OUT packet
    usb::Microframe missedMicroframes_ = 0;  // OUT packets missing in a row
    std::uint64_t missedFrames_ = 0;         // the silence filled in for them
    std::uint32_t missPhase16_ = 0;          // the fraction carried between missed packets
    // The frames of the latest IN slots, by microframe modulo the history's length: what the IN
    // packet carried, or what the clock made in a slot the host did not ask for.
    static constexpr usb::Microframe kInSlotHistory = 256;
    std::array<std::uint16_t, kInSlotHistory> inSlotFrames_{};
    usb::Microframe lastInToken_ = -1;       // the microframe of the last IN packet the host asked for
    usb::Microframe inStreamStart_ = -1;     // the first IN packet since the inputs were last idle
    usb::Microframe outAnswersInAfter_ = 0;  // microframes from an IN slot to the OUT slot answering it
    std::uint64_t silenceHeld_ = 0;          // missed frames played, not yet given to the sink
    AudioCounters counters_;
    AudioSink sink_;
};

}  // namespace hv::device
