// Streaming through the isochronous request queues as the engine drives them: inputs answered
// by outputs laid out like them, and outputs paced by the device's feedback. Nothing may take
// pool memory once the queues are built, every frame must reach the device in order, and the
// feedback pacing must count frames as exact rational arithmetic (Python's fractions) does.
#include "isoc_queue_fixture.h"

#include <audio_buffer.h>
#include <usb_audio_format.h>

#include <device/signal_source.h>
#include <hvtest/temp_dir.h>
#include <wdf/pool.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace drvtest {
namespace {

using Entry = IsocUSBRequestQueue::Entry;
constexpr ULONG kPacket = hv::device::kIsoMaxPacket;
constexpr ULONG kChannels = hv::device::kChannels;
constexpr ULONG kFrameBytes = hv::device::kBytesPerFrame;

ULONG feedbackValueOf(ULONG rate) {
    return ULONG(ULONG64(rate) * 65536 / 8000) & 0x3FFFFF;
}

// Frames of an output request that reached the device: a request cancelled on the way keeps the
// status of the packets it had sent.
ULONG framesTransmitted(Entry& e) {
    ULONG bytes = 0;
    for (ULONG p = 0; p < e.isoch().NumberOfPackets; ++p)
        if (USBD_SUCCESS(e.isoch().IsoPacket[p].Status)) bytes += e.isoch().IsoPacket[p].Length;
    return bytes / kFrameBytes;
}

// Input pacing: each completed input is decoded, answered by an output laid out like it and
// encoded from the decoded frames (the device hears its own inputs), then the input is given
// back and the next one sent. Outputs are given back as they complete.
class InputPacedStream {
public:
    InputPacedStream(IsocUSBRequestQueue& input, IsocUSBRequestQueue& output, ULONG usbBufferMs, bool asap)
        : input_(input), output_(output), ms_(usbBufferMs), asap_(asap) {
        input.setCallback(onInput, this);
        output.setCallback(onOutput, this);
    }
    bool prepare() { return ring_.init(kChannels, 4096); }

    void start(ULONG firstFrame, ULONG requests) {
        starter_ = std::this_thread::get_id();
        nextFrame_ = firstFrame;
        for (ULONG i = 0; i < requests; ++i) sendInput();
    }
    // Once it returns, no completion sends anything any more.
    void stop() {
        stopping_.store(true);
        while (busy_.load() != 0) std::this_thread::yield();
    }

    std::atomic<ULONG> inputsDone{0};
    std::atomic<ULONG> outputsDone{0};
    std::atomic<ULONG> failures{0};
    std::atomic<ULONG64> framesAnswered{0};
    std::atomic<ULONG> completionsElsewhere{0};  // on another thread than the one that started

private:
    void sendInput() {
        Entry& e = input_.takeNextEntry();
        if (e.isInFlight()) {
            ++failures;
            return;
        }
        e.setInFlight(true);
        e.isoch().StartFrame = asap_ ? 0 : nextFrame_;
        e.isoch().ErrorCount = 0;
        nextFrame_ += ms_;
        if (!NT_SUCCESS(input_.sendRequest(e, WDF_NO_SEND_OPTIONS))) ++failures;
    }

    static void onInput(Entry& e, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID user) {
        auto& self = *static_cast<InputPacedStream*>(user);
        Busy busy(self.busy_);
        if (std::this_thread::get_id() != self.starter_) ++self.completionsElsewhere;
        self.input_.countCompleted();
        if (!self.stopping_.load()) {
            if (NT_SUCCESS(params->IoStatus.Status))
                self.answer(e);
            else
                ++self.failures;
        }
        if (!NT_SUCCESS(self.input_.reuseRequest(e))) ++self.failures;
        ++self.inputsDone;
        if (!self.stopping_.load()) self.sendInput();
    }

    void answer(Entry& e) {
        IsocTransfer received = input_.transferOf(e);
        if (!USBAudioFormat::decodePCM24(kChannels, received, ring_)) ++failures;
        Entry& o = output_.takeNextEntry();
        if (o.isInFlight()) {
            ++failures;
            return;
        }
        o.setInFlight(true);
        if (!NT_SUCCESS(output_.formatRequestWithLayout(o, e, kFrameBytes, kFrameBytes))) ++failures;
        IsocTransfer sending = output_.transferOf(o);
        if (!USBAudioFormat::encodePCM24(kChannels, sending, ring_)) ++failures;
        o.isoch().StartFrame = asap_ ? 0 : e.isoch().StartFrame + ms_ + 2;
        o.isoch().ErrorCount = 0;
        if (!NT_SUCCESS(output_.sendRequest(o, WDF_NO_SEND_OPTIONS))) ++failures;
    }

    static void onOutput(Entry& e, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID user) {
        auto& self = *static_cast<InputPacedStream*>(user);
        Busy busy(self.busy_);
        self.output_.countCompleted();
        self.framesAnswered += framesTransmitted(e);
        if (!NT_SUCCESS(params->IoStatus.Status) && !self.stopping_.load()) ++self.failures;
        if (!NT_SUCCESS(self.output_.reuseRequest(e))) ++self.failures;
        ++self.outputsDone;
    }

    struct Busy {
        explicit Busy(std::atomic<int>& count) : count_(count) { ++count_; }
        ~Busy() { --count_; }
        std::atomic<int>& count_;
    };

    IsocUSBRequestQueue& input_;
    IsocUSBRequestQueue& output_;
    ULONG ms_;
    bool asap_;
    ULONG nextFrame_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> busy_{0};
    std::thread::id starter_;
    AudioBuffer ring_;
};

class IsocStreaming : public IsocQueueFixture {
protected:
    explicit IsocStreaming(bool realClock = false) : IsocQueueFixture(realClock) {}

    void stopPipes() {
        for (WDFUSBPIPE pipe : {in, out, feedback})
            WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
    }
    // Every request that was sent came back and was counted.
    static void expectDrained(IsocUSBRequestQueue& queue) {
        EXPECT_FALSE(queue.anySent());
        EXPECT_FALSE(queue.anyInFlight());
        EXPECT_EQ(queue.sentCounter(), queue.completedCounter());
    }
};

TEST_F(IsocStreaming, InputPacedStreamingMovesEveryFrameAndAllocatesNothingAfterInit) {
    constexpr ULONG kMs = 3;
    ASSERT_EQ(setSampleRate(44100), STATUS_SUCCESS);
    velmo->setSource(hv::device::SignalSource::testPattern());
    IsocUSBRequestQueue input, output;
    ASSERT_TRUE(input.init(32, kPacket, kMs * 8, usbDevice, in, kInFlags));
    ASSERT_TRUE(output.init(32, kPacket, kMs * 8, usbDevice, out, kOutFlags));
    InputPacedStream stream(input, output, kMs, false);
    ASSERT_TRUE(stream.prepare());
    const auto device = velmo->state();

    const auto before = hv::wdf::poolUsage(kDriverTag);
    stream.start(currentFrame() + 10, 7);
    runFor(600 * hv::kclock::kMillisecond);
    stream.stop();
    stopPipes();
    const auto after = hv::wdf::poolUsage(kDriverTag);
    EXPECT_EQ(after.totalAllocations, before.totalAllocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);

    EXPECT_EQ(stream.failures.load(), 0u);
    EXPECT_GT(stream.inputsDone.load(), 190u);
    expectDrained(input);
    expectDrained(output);
    EXPECT_EQ(input.clampedPackets() + output.clampedPackets(), 0);
    const auto now = velmo->state();
    EXPECT_EQ(now.audio.outputFramesReceived - device.audio.outputFramesReceived,
              stream.framesAnswered.load());
    EXPECT_EQ(now.audio.outputPartialFrames, device.audio.outputPartialFrames);
    EXPECT_EQ(now.audio.fifoUnderflows, device.audio.fifoUnderflows);
    // The device heard its own numbered inputs back, in order, without a gap.
    EXPECT_GT(velmo->state().sinkFrames, 20000u);
    EXPECT_EQ(now.sinkGaps, device.sinkGaps);
}

// Output paced by the device's feedback endpoint, as with a device that has no inputs.
class FeedbackPacedStream {
public:
    FeedbackPacedStream(IsocUSBRequestQueue& output, IsocUSBRequestQueue& feedback, ULONG rate,
                        ULONG usbBufferMs)
        : output_(output), feedback_(feedback), ms_(usbBufferMs), value_(feedbackValueOf(rate)) {
        output.setCallback(onOutput, this);
        feedback.setCallback(onFeedback, this);
    }
    bool prepare() { return ring_.init(kChannels, 4096); }

    void start(ULONG firstFrame) {
        nextFrame_ = firstFrame;
        for (int i = 0; i < 8; ++i) sendOutput();
        for (int i = 0; i < 2; ++i) sendFeedback();
    }
    void stop() { stopping_ = true; }

    ULONG failures = 0;
    ULONG64 framesLaidOut = 0;
    ULONG64 framesSent = 0;
    ULONG feedbackReports = 0;

private:
    void sendOutput() {
        Entry& e = output_.takeNextEntry();
        if (e.isInFlight()) {
            ++failures;
            return;
        }
        e.setInFlight(true);
        ULONG frames = 0;
        if (!NT_SUCCESS(output_.formatRequestWithFeedback(e, kFrameBytes, value_, frames, accumulator_)))
            ++failures;
        // The numbered pattern, so the device can tell a dropped or repeated frame.
        for (ULONG f = 0; f < frames && !ring_.isFull(); ++f) {
            for (ULONG c = 0; c < kChannels; ++c)
                ring_.channelData[c][ring_.writePos] = hv::device::testPatternSample(pattern_, c);
            ring_.writePos = (ring_.writePos + 1) % ring_.capacity;
            ++pattern_;
        }
        IsocTransfer sending = output_.transferOf(e);
        if (!USBAudioFormat::encodePCM24(kChannels, sending, ring_)) ++failures;
        framesLaidOut += frames;
        e.isoch().StartFrame = nextFrame_;
        e.isoch().ErrorCount = 0;
        nextFrame_ += ms_;
        if (!NT_SUCCESS(output_.sendRequest(e, WDF_NO_SEND_OPTIONS))) ++failures;
    }
    void sendFeedback() {
        Entry& e = feedback_.takeNextEntry();
        e.setInFlight(true);
        e.isoch().StartFrame = 0;
        if (!NT_SUCCESS(feedback_.sendRequest(e, WDF_NO_SEND_OPTIONS))) ++failures;
    }

    static void onOutput(Entry& e, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID user) {
        auto& self = *static_cast<FeedbackPacedStream*>(user);
        self.output_.countCompleted();
        self.framesSent += framesTransmitted(e);
        if (!NT_SUCCESS(params->IoStatus.Status) && !self.stopping_) ++self.failures;
        if (!NT_SUCCESS(self.output_.reuseRequest(e))) ++self.failures;
        if (!self.stopping_) self.sendOutput();
    }
    static void onFeedback(Entry& e, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID user) {
        auto& self = *static_cast<FeedbackPacedStream*>(user);
        self.feedback_.countCompleted();
        if (NT_SUCCESS(params->IoStatus.Status)) {
            for (ULONG p = 0; p < e.isoch().NumberOfPackets; ++p) {
                const USBD_ISO_PACKET_DESCRIPTOR& packet = e.isoch().IsoPacket[p];
                if (!USBD_SUCCESS(packet.Status) || packet.Length != 4) continue;
                const UCHAR* v = e.data + packet.Offset;
                self.value_ = ULONG(v[0]) | ULONG(v[1]) << 8 | ULONG(v[2]) << 16 | ULONG(v[3]) << 24;
                ++self.feedbackReports;
            }
        } else if (!self.stopping_) {
            ++self.failures;
        }
        if (!NT_SUCCESS(self.feedback_.reuseRequest(e))) ++self.failures;
        if (!self.stopping_) self.sendFeedback();
    }

    IsocUSBRequestQueue& output_;
    IsocUSBRequestQueue& feedback_;
    ULONG ms_;
    ULONG value_;
    ULONG accumulator_ = 0;
    ULONG nextFrame_ = 0;
    ULONG64 pattern_ = 0;
    bool stopping_ = false;
    AudioBuffer ring_;
};

TEST_F(IsocStreaming, FeedbackPacedOutputFollowsTheDeviceAndAllocatesNothingAfterInit) {
    constexpr ULONG kMs = 3;
    ASSERT_EQ(setSampleRate(44100), STATUS_SUCCESS);
    velmo->setPpm(150);  // the device runs fast: only its feedback keeps its FIFO fed
    IsocUSBRequestQueue output, fb;
    ASSERT_TRUE(output.init(32, kPacket, kMs * 8, usbDevice, out, kOutFlags));
    ASSERT_TRUE(fb.init(32, maxPacketOf(feedback), IsocUSBRequestQueue::feedbackPacketsPerRequest(4),
                        usbDevice, feedback, kFeedbackFlags));
    FeedbackPacedStream stream(output, fb, 44100, kMs);
    ASSERT_TRUE(stream.prepare());
    const auto device = velmo->state();

    const auto before = hv::wdf::poolUsage(kDriverTag);
    stream.start(currentFrame() + 10);
    runFor(2 * hv::kclock::kSecond);
    stream.stop();
    stopPipes();
    const auto after = hv::wdf::poolUsage(kDriverTag);
    EXPECT_EQ(after.totalAllocations, before.totalAllocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);

    EXPECT_EQ(stream.failures, 0u);
    EXPECT_GT(stream.feedbackReports, 1900u) << "one report a frame";
    expectDrained(output);
    expectDrained(fb);
    EXPECT_EQ(output.clampedPackets(), 0);
    const auto now = velmo->state();
    EXPECT_EQ(now.audio.outputFramesReceived - device.audio.outputFramesReceived, stream.framesSent);
    EXPECT_EQ(now.audio.outputPartialFrames, device.audio.outputPartialFrames);
    EXPECT_EQ(now.audio.fifoUnderflows, device.audio.fifoUnderflows);
    EXPECT_EQ(now.audio.fifoOverflowFrames, device.audio.fifoOverflowFrames);
    EXPECT_EQ(now.sinkGaps, device.sinkGaps);
    // 2 s at 44100 Hz x (1 + 150 ppm), less the start-up and what was still in flight.
    EXPECT_GT(stream.framesSent, 86000u);
    EXPECT_LT(stream.framesSent, 88300u);
}

// The frame counts of feedback pacing against exact rational arithmetic, over a minute of
// requests, for every rate and USB buffer: the fraction carried from request to request adds up
// to exactly what the feedback value asks for, and never drifts.
TEST_F(IsocStreaming, FeedbackPacingCountsFramesAsExactRationalArithmeticDoes) {
    constexpr ULONG kRequests = 20000;
    const hv::test::TempDir dir("hv_feedback");
    ASSERT_FALSE(dir.path().empty());
    const std::string table = dir.file("pacing.txt");
    const std::string command = "python3 '" HV_DRIVER_TEST_DIR "/reference/feedback_pacing_reference.py' '" +
                                table + "' " + std::to_string(kRequests) +
                                " 44100 48000 88200 96000 -- 8 16 24 32";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream lines(table);
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(2, kPacket, 8, usbDevice, out, kOutFlags));
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        ULONG rate, packets, requests, value, fraction;
        ULONG64 nominal;
        ASSERT_TRUE(fields >> rate >> packets >> requests >> value >> fraction >> nominal);
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << packets << " packets");
        ASSERT_EQ(requests, kRequests);
        EXPECT_EQ(value, feedbackValueOf(rate));
        ASSERT_TRUE(queue.resize(packets));
        Entry& e = queue.entry(1);
        ULONG accumulator = 0;
        ULONG64 total = 0;
        ULONG mismatches = 0;
        for (ULONG j = 0; j < requests; ++j) {
            ULONG expected = 0, frames = 0;
            ASSERT_TRUE(fields >> expected);
            ASSERT_EQ(queue.formatRequestWithFeedback(e, kFrameBytes, value, frames, accumulator),
                      STATUS_SUCCESS);
            if (frames != expected && ++mismatches <= 3) {
                ADD_FAILURE() << "request " << j << ": " << frames << " frames, " << expected << " expected";
            }
            total += frames;
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(accumulator, fraction);
        // The only distance to the nominal rate is the 16.16 value's own truncation.
        const ULONG64 microframes = ULONG64(requests) * packets;
        const ULONG64 truncation =
            (microframes * (ULONG64(rate) * 65536 - ULONG64(value) * 8000) + 8000 * 65536 - 1) /
            (8000 * 65536);
        EXPECT_LE(nominal - total, truncation);
        EXPECT_GE(nominal, total);
        ++checked;
    }
    EXPECT_EQ(checked, 16);
    EXPECT_EQ(queue.clampedPackets(), 0);
}

// The same input-paced stream on the real clock: completions run on the clock's thread while the
// test thread watches the counters, as a stop at passive level does.
class IsocStreamingRealClock : public IsocStreaming {
protected:
    IsocStreamingRealClock() : IsocStreaming(true) {}
};

TEST_F(IsocStreamingRealClock, CompletionsOnTheBusThreadKeepEntriesAndCountersConsistent) {
    constexpr ULONG kMs = 1;
    ASSERT_EQ(setSampleRate(48000), STATUS_SUCCESS);
    velmo->setSource(hv::device::SignalSource::testPattern());
    IsocUSBRequestQueue input, output;
    ASSERT_TRUE(input.init(32, kPacket, kMs * 8, usbDevice, in, kInFlags | USBD_START_ISO_TRANSFER_ASAP));
    ASSERT_TRUE(output.init(32, kPacket, kMs * 8, usbDevice, out, kOutFlags | USBD_START_ISO_TRANSFER_ASAP));
    InputPacedStream stream(input, output, kMs, true);
    ASSERT_TRUE(stream.prepare());
    const auto before = hv::wdf::poolUsage(kDriverTag);

    stream.start(0, 4);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stream.inputsDone.load() < 40 && std::chrono::steady_clock::now() < deadline) {
        // What a stop reads while completions run.
        EXPECT_LE(input.completedCounter(), input.sentCounter());
        (void)input.anySent();
        (void)output.anyInFlight();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stream.stop();
    stopPipes();
    EXPECT_GE(stream.inputsDone.load(), 40u);
    EXPECT_GT(stream.completionsElsewhere.load(), 0u);
    expectDrained(input);
    expectDrained(output);
    EXPECT_EQ(hv::wdf::poolUsage(kDriverTag).totalAllocations, before.totalAllocations);
}

}  // namespace
}  // namespace drvtest
