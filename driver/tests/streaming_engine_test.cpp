// The streaming engine end to end: a Korvane Velmo on the simulated bus, the driver under the host,
// the virtual clock stepped by the test, and streaming clients on the other side of the shared ring
// (served in the test's thread, or a program of its own). What the device plays is recorded and
// decoded by the device model, so the encoding is checked by an independent reader; the numbered
// test pattern shows any dropped, repeated or reordered frame.
#include "support/driver_host.h"
#include "support/engine_probe.h"
#include "support/protocol_records.h"
#include "support/ring_client.h"
#include "support/velmo_bus.h"

#include <hvtest/test_programs.h>

#include <device/signal_source.h>
#include <device/wav_file.h>

#include <process_buffer_sizes.h>

#include <usb/bus.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

extern char** environ;

namespace drvtest {
namespace {

using hv::device::decodeTestPattern;
using hv::device::kPatternFrameModulo;
using hv::device::testPatternSample;

constexpr std::uint8_t kAudioInEndpoint = 0x82;
constexpr std::uint8_t kAudioOutEndpoint = 0x01;
constexpr std::uint32_t kUnsuccessful = 0xC0000001;

// A streaming client served in the test's thread: on every step of the clock it answers each
// input period the driver completed, keeps what it read and writes the output `sample` gives
// for its running output frame.
class PeriodClient {
public:
    explicit PeriodClient(HANDLE device) : ring_(device) {}

    bool open() {
        if (ring_.registerClient() != 0) return false;
        shape_ = ring_.currentShape();
        return ring_.allocateRing(shape_) && ring_.map() == 0;
    }

    void serve() {
        if (!deliver) return;
        SharedBufferHeader& h = ring_.header();
        for (;;) {
            const std::uint32_t delivered = std::atomic_ref(h.outputPeriods).load(std::memory_order_acquire);
            const std::uint32_t completed = std::atomic_ref(h.inputPeriods).load(std::memory_order_acquire);
            if (std::int32_t(delivered - completed) >= 0) return;
            const std::uint32_t period = delivered + 1;
            for (std::uint32_t f = 0; f < shape_.bufferSize; ++f) {
                std::vector<std::int32_t> frame(shape_.numInputs);
                for (std::uint32_t c = 0; c < shape_.numInputs; ++c) frame[c] = at(period, c, f);
                if (keepInputs) inputs.push_back(std::move(frame));
                for (std::uint32_t c = 0; c < shape_.numOutputs; ++c)
                    at(period, shape_.numInputs + c, f) = sample ? sample(outputFrame + f, c) : 0;
            }
            outputFrame += shape_.bufferSize;
            std::atomic_ref(h.outputPeriods).fetch_add(1u, std::memory_order_acq_rel);
        }
    }

    std::uint32_t inputPeriods() {
        return std::atomic_ref(ring_.header().inputPeriods).load(std::memory_order_acquire);
    }
    std::uint32_t outputPeriods() {
        return std::atomic_ref(ring_.header().outputPeriods).load(std::memory_order_acquire);
    }
    RingClient& ring() { return ring_; }
    const RingClient::Shape& shape() const { return shape_; }

    std::function<std::int32_t(std::uint64_t frame, std::uint32_t channel)> sample;
    bool deliver = true;
    bool keepInputs = true;
    std::uint64_t outputFrame = 0;
    std::vector<std::vector<std::int32_t>> inputs;

private:
    std::int32_t& at(std::uint32_t period, std::uint32_t channel, std::uint32_t frame) {
        const auto offset = sharedBufferSampleOffset(period, channel, frame, shape_.bufferSize,
                                                     shape_.numInputs, shape_.numOutputs);
        return *reinterpret_cast<std::int32_t*>(static_cast<char*>(ring_.ring()) + offset);
    }

    RingClient ring_;
    RingClient::Shape shape_;
};

// Frames from the first numbered pattern frame on: how many follow one another without a gap, and
// whether anything else came after that first one.
struct PatternRun {
    std::size_t leading = 0;  // frames before the first pattern frame
    std::size_t run = 0;      // consecutive pattern frames from there
    std::size_t total = 0;
};
PatternRun patternRun(const std::vector<std::vector<std::int32_t>>& frames, std::uint32_t channels) {
    PatternRun result;
    result.total = frames.size();
    // A frame of the pattern names one frame number in every channel, each with its own channel.
    const auto patternFrame = [&](const std::vector<std::int32_t>& frame) -> std::optional<std::uint32_t> {
        const auto first = decodeTestPattern(frame[0]);
        if (!first || first->channel != 0) return std::nullopt;
        for (std::uint32_t c = 1; c < channels; ++c) {
            const auto point = decodeTestPattern(frame[c]);
            if (!point || point->frame != first->frame || point->channel != c) return std::nullopt;
        }
        return first->frame;
    };
    std::optional<std::uint32_t> next;
    for (const auto& frame : frames) {
        if (!next) {
            next = patternFrame(frame);
            if (!next) {
                ++result.leading;
                continue;
            }
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            const auto point = decodeTestPattern(frame[c]);
            if (!point || point->frame != *next || point->channel != c) return result;
        }
        ++result.run;
        *next = (*next + 1) % kPatternFrameModulo;
    }
    return result;
}

std::vector<std::vector<std::int32_t>> framesOf(const hv::device::WavData& wav) {
    std::vector<std::vector<std::int32_t>> frames;
    for (std::size_t f = 0; f < wav.frames(); ++f)
        frames.emplace_back(wav.samples.begin() + f * wav.channels,
                            wav.samples.begin() + (f + 1) * wav.channels);
    return frames;
}

class StreamingEngine : public DriverHostTest {
protected:
    void plug(void* entry, hv::device::VelmoLayout layout = {}) {
        ASSERT_TRUE(startHost(HostSetup{entry}));
        std::size_t index = 0;
        number_ = plugVelmo(layout, false, nullptr, &index);
        ASSERT_NE(number_, 0);
        fd_ = host().frameworkDevice(number_);
        velmo_ = bus().velmo(index);
        ASSERT_TRUE(velmo_);
        device_ = openDevice();
        ASSERT_NE(device_, INVALID_HANDLE_VALUE);
    }

    EngineView engine() const { return engineView(fd_); }
    DeviceStatus status() {
        Reply reply = ioctl(device_, IOCTL_HVAUDIO_GET_STATUS, {}, sizeof(DeviceStatus));
        DeviceStatus s{};
        std::memcpy(&s, reply.output.data(), sizeof s);
        return s;
    }

    // One step of the kernel clock: to the next thing due (a microframe of the bus, a timer), on
    // this thread, which runs the completions due meanwhile.
    void step() {
        const hv::kclock::Nanos due = clock().nextDue();
        if (due >= 0 && due >= clock().now())
            clock().advanceTo(due);
        else
            clock().advanceBy(125 * hv::kclock::kMicrosecond);
    }
    // Steps the clock, serving the clients at every step, until `done`.
    bool run(std::vector<PeriodClient*> clients, const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (PeriodClient* client : clients) client->serve();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            step();
        }
    }
    // At least `ms` of the kernel clock.
    bool runFor(std::vector<PeriodClient*> clients, std::int64_t ms) {
        const auto end = clock().now() + ms * hv::kclock::kMillisecond;
        return run(clients, [&] { return clock().now() >= end; });
    }

    std::string recordingPath() const { return root_->path() + "/played.wav"; }
    std::vector<std::vector<std::int32_t>> played() {
        velmo_->stopRecording();
        auto wav = hv::device::readWav(recordingPath());
        EXPECT_TRUE(wav.has_value());
        return wav ? framesOf(*wav) : std::vector<std::vector<std::int32_t>>{};
    }

    void expectNoErrors() {
        const EngineView v = engine();
        EXPECT_EQ((std::tuple{v.inputUsbErrors, v.outputUsbErrors, v.inputDataErrors, v.outputUnderruns}),
                  (std::tuple{0u, 0u, 0u, 0u}))
            << "input USB, output USB, input data errors, output underruns";
    }
    void expectStoppedAndDrained() {
        const EngineView v = engine();
        EXPECT_EQ(v.state, 0);
        EXPECT_FALSE(v.panic);
        EXPECT_TRUE(v.input.idle() && v.output.idle() && v.feedback.idle())
            << "input " << v.input.sent << "/" << v.input.completed << ", output " << v.output.sent << "/"
            << v.output.completed << ", feedback " << v.feedback.sent << "/" << v.feedback.completed;
    }

    int number_ = 0;
    void* fd_ = nullptr;
    std::shared_ptr<hv::device::VelmoDevice> velmo_;
    HANDLE device_ = INVALID_HANDLE_VALUE;
};

auto patternOut = [](std::uint64_t frame, std::uint32_t channel) {
    return testPatternSample(frame, channel);
};

TEST_F(StreamingEngine, InputPacedStreamCarriesEveryFrameBothWaysAndStopsClean) {
    plug(engineProbeDriverEntry());
    velmo_->setSource(hv::device::SignalSource::testPattern());
    ASSERT_TRUE(velmo_->startRecording(recordingPath()));
    PeriodClient client(device_);
    client.sample = patternOut;
    ASSERT_TRUE(client.open());
    EXPECT_EQ(engine().state, 2) << "mapping the ring started the stream";
    EXPECT_EQ(status().processingState, kProcessingStreaming);

    ASSERT_TRUE(runFor({&client}, 500));
    ASSERT_EQ(client.ring().unmap(), 0u);
    expectStoppedAndDrained();
    EXPECT_EQ(status().processingState, kProcessingIdle);
    expectNoErrors();

    // The device's numbered inputs reached the ring in order after the silent start...
    const PatternRun in = patternRun(client.inputs, 10);
    EXPECT_GT(in.run, 10000u);
    EXPECT_EQ(in.leading + in.run, in.total) << "a gap after frame " << in.run;
    // ...and the client's numbered outputs reached the device decoded right, frame by frame.
    const auto frames = played();
    const PatternRun out = patternRun(frames, 10);
    EXPECT_GT(out.run, 10000u);
    EXPECT_EQ(out.leading + out.run, out.total) << "the device played something else after frame " << out.run;
    for (std::size_t f = 0; f < out.leading; ++f) ASSERT_EQ(frames[f][3], 0) << "the start is silent";
}

TEST_F(StreamingEngine, FeedbackPacedStreamFollowsTheDevicesClock) {
    plug(feedbackPacedProbeDriverEntry());
    velmo_->setPpm(400);  // the device's clock runs fast: only its feedback keeps the FIFO level
    ASSERT_TRUE(velmo_->startRecording(recordingPath()));
    PeriodClient client(device_);
    client.sample = patternOut;
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.shape().numInputs, 0u);
    const std::uint32_t nominal = 44100u * 65536 / 8000;
    EXPECT_EQ(engine().feedbackValue, nominal) << "before the device reports";

    ASSERT_TRUE(runFor({&client}, 300));
    const auto before = velmo_->state().audio;
    ASSERT_TRUE(runFor({&client}, 1200));
    const auto after = velmo_->state().audio;
    EXPECT_GT(after.feedbackPackets, before.feedbackPackets);
    EXPECT_GT(engine().feedbackValue, nominal) << "the device's faster clock";
    EXPECT_EQ(after.fifoUnderflows, before.fifoUnderflows);
    EXPECT_EQ(after.fifoOverflowFrames, before.fifoOverflowFrames);
    EXPECT_EQ(after.outputPartialFrames, 0u);
    EXPECT_GT(client.inputPeriods(), 100u) << "periods are announced without inputs too";

    ASSERT_EQ(client.ring().unmap(), 0u);
    expectStoppedAndDrained();
    expectNoErrors();
    const PatternRun out = patternRun(played(), 10);
    EXPECT_GT(out.run, 50000u);
    EXPECT_EQ(out.leading + out.run, out.total) << "the device played something else after frame " << out.run;
}

TEST_F(StreamingEngine, ALateClientCostsOneUnderrunPerPeriodTakenInItsPlace) {
    plug(engineProbeDriverEntry());
    PeriodClient client(device_);
    client.keepInputs = false;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(runFor({&client}, 300));
    expectNoErrors();

    client.deliver = false;
    const std::uint32_t outputBefore = client.outputPeriods();
    const std::uint32_t inputBefore = client.inputPeriods();
    ASSERT_TRUE(runFor({&client}, 200));
    const std::uint32_t underruns = engine().outputUnderruns;
    EXPECT_GT(underruns, 10u);
    EXPECT_EQ(client.outputPeriods() - outputBefore, underruns) << "the driver advanced the counter for each";
    EXPECT_GT(client.inputPeriods() - inputBefore, underruns - 2) << "inputs went on meanwhile";

    client.deliver = true;
    ASSERT_TRUE(runFor({&client}, 200));
    EXPECT_EQ(engine().outputUnderruns, underruns) << "a client that is back costs nothing more";
    EXPECT_EQ(engine().state, 2);
}

TEST_F(StreamingEngine, TwoClientsAreMixedAndClippedTo24Bits) {
    plug(engineProbeDriverEntry());
    ASSERT_TRUE(velmo_->startRecording(recordingPath()));
    HANDLE second = openDevice();
    PeriodClient a(device_), b(second);
    a.keepInputs = b.keepInputs = false;
    a.sample = [](std::uint64_t, std::uint32_t c) {
        return std::array<std::int32_t, 4>{0x7FFFFF, -0x800000, 1000, -5}[c % 4];
    };
    b.sample = [](std::uint64_t, std::uint32_t c) {
        return std::array<std::int32_t, 4>{1, -1, 234, -0x7FFFFF}[c % 4];
    };
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(runFor({&a, &b}, 400));
    expectNoErrors();
    const auto frames = played();
    ASSERT_GT(frames.size(), 1000u);
    const std::vector<std::int32_t> expected{0x7FFFFF,  -0x800000, 1234,      -0x800000, 0x7FFFFF,
                                             -0x800000, 1234,      -0x800000, 0x7FFFFF,  -0x800000};
    EXPECT_EQ(frames.back(), expected);
    EXPECT_EQ(frames[frames.size() - 500], expected);
}

TEST_F(StreamingEngine, WithNoClientTakingPartTheOutputIsSilent) {
    plug(engineProbeDriverEntry());
    ASSERT_TRUE(velmo_->startRecording(recordingPath()));
    PeriodClient client(device_);
    client.sample = [](std::uint64_t, std::uint32_t) { return 777; };
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(runFor({&client}, 300));
    // A kernel-streaming client keeps the stream running while the user-mode client leaves.
    registerKSClient(fd_, 44100);
    ASSERT_EQ(client.ring().unmap(), 0u);
    registerKSClient(fd_, 0);
    EXPECT_EQ(engine().state, 2) << "removing the last active client does not stop the stream";
    EXPECT_EQ(engine().activeClients, 0u);
    const std::uint32_t periods = client.inputPeriods();
    ASSERT_TRUE(runFor({}, 200));
    EXPECT_EQ(client.inputPeriods(), periods) << "no period for a client that takes no part";
    const auto frames = played();
    ASSERT_GT(frames.size(), 8000u);
    EXPECT_EQ(frames[frames.size() / 2 - 1000][0], 777);
    for (std::size_t f = frames.size() - 4000; f < frames.size(); ++f) ASSERT_EQ(frames[f][0], 0) << f;
    EXPECT_EQ(stopStreaming(fd_, false), 0u);
}

TEST_F(StreamingEngine, TheKernelStreamingClientStartsTheStreamAndMixesWithAUserClient) {
    plug(engineProbeDriverEntry());
    ASSERT_TRUE(velmo_->startRecording(recordingPath()));
    setKSClientOutput(fd_, {100, 200, 300});
    registerKSClient(fd_, 48000);
    EngineView v = engine();
    EXPECT_EQ((std::tuple{v.state, v.sampleRate, v.registeredClients, v.activeClients}),
              (std::tuple{2, 48000u, 1u, 1u}));
    EXPECT_EQ(v.feedbackValue, 6u * 65536) << "6 frames per microframe at 48 kHz";
    ASSERT_TRUE(runFor({}, 300));
    EXPECT_GT(ksClientInputFrames(fd_), 4000u) << "the outside driver was handed the inputs";
    registerKSClient(fd_, 48000);  // again: nothing changes
    EXPECT_EQ(engine().registeredClients, 1u);

    PeriodClient user(device_);
    user.keepInputs = false;
    user.sample = [](std::uint64_t, std::uint32_t c) { return c == 0 ? 0x7FFFFF : 5; };
    ASSERT_TRUE(user.open());
    ASSERT_TRUE(runFor({&user}, 300));
    expectNoErrors();
    const auto frames = played();
    ASSERT_GT(frames.size(), 2000u);
    EXPECT_EQ(frames.back(), (std::vector<std::int32_t>{0x7FFFFF, 205, 305, 5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(frames[frames.size() / 2 - 5000][1], 200) << "the kernel-streaming client alone before";
}

// Failures the bus injects end in panic, counted in their own direction; recovery restarts the
// stream, which carries audio again. At 32 samples against 3 ms the first transfer of a client's
// stream, at the start and after each restart, is longer than the output it could give yet: that
// silence is no fault.
TEST_F(StreamingEngine, InjectedFailuresPanicAndRecoveryRestartsTheStream) {
    plug(engineProbeDriverEntry());
    const BufferConfig small{kCustomBufferPreset, 32, 3};
    ASSERT_EQ(ioctl(device_, IOCTL_HVAUDIO_SET_BUFFER_CONFIG, bytesOf(small)).status, status::kSuccess);
    PeriodClient client(device_);
    client.keepInputs = false;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(runFor({&client}, 200));
    expectNoErrors();

    struct Case {
        const char* what;
        hv::usb::FaultKind kind;
        std::uint8_t endpoint;
        std::uint32_t EngineView::*counter;
        std::uint32_t requests;  // hit, 0 for every one
    };
    const Case cases[] = {
        // One lost input request costs only its frames: a stream whose inputs no longer come fails.
        {"every input request's packets fail", hv::usb::FaultKind::PacketError, kAudioInEndpoint,
         &EngineView::inputUsbErrors, 0},
        {"input endpoint stalls", hv::usb::FaultKind::Stall, kAudioInEndpoint, &EngineView::inputUsbErrors,
         1},
        {"output packets fail", hv::usb::FaultKind::PacketError, kAudioOutEndpoint,
         &EngineView::outputUsbErrors, 1},
        {"output endpoint stalls", hv::usb::FaultKind::Stall, kAudioOutEndpoint, &EngineView::outputUsbErrors,
         1},
        {"an input request is never answered", hv::usb::FaultKind::NoAnswer, kAudioInEndpoint,
         &EngineView::inputUsbErrors, 1},
    };
    const std::pair<const char*, std::uint32_t EngineView::*> counters[] = {
        {"input USB errors", &EngineView::inputUsbErrors},
        {"output USB errors", &EngineView::outputUsbErrors},
        {"input data errors", &EngineView::inputDataErrors},
        {"output underruns", &EngineView::outputUnderruns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EngineView start = engine();
        const std::uint32_t before = start.*c.counter;
        hv::usb::Fault fault;
        fault.kind = c.kind;
        fault.endpoint = c.endpoint;
        fault.count = c.requests;
        const int id = bus().usbBus()->addFault(fault);
        bool sawPanic = false;
        ASSERT_TRUE(run({&client}, [&] {
            sawPanic = sawPanic || engine().panic;
            return sawPanic;
        })) << "no panic";
        EXPECT_EQ(status().processingState, kProcessingPanic);
        EXPECT_GT(engine().*c.counter, before);
        bus().usbBus()->removeFault(id);
        const std::uint32_t periods = client.inputPeriods();
        ASSERT_TRUE(run({&client}, [&] {
            const EngineView v = engine();
            return v.state == 2 && !v.panic && client.inputPeriods() > periods + 20;
        })) << "the stream did not come back";
        EXPECT_EQ(status().processingState, kProcessingStreaming);
        // Only the faulted direction counts.
        const EngineView end = engine();
        for (const auto& [name, counter] : counters) {
            if (counter != c.counter) {
                EXPECT_EQ(end.*counter, start.*counter) << name;
            }
        }
    }
}

// A run of lost input requests ends the stream it broke; the restarted stream starts a run of its
// own, so one lost request right after the restart costs its frames, not another panic.
TEST_F(StreamingEngine, ARunOfLostInputRequestsStartsOverWithTheRestartedStream) {
    plug(engineProbeDriverEntry());
    PeriodClient client(device_);
    client.keepInputs = false;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(runFor({&client}, 200));
    hv::usb::Fault lost;
    lost.kind = hv::usb::FaultKind::PacketError;
    lost.endpoint = kAudioInEndpoint;
    lost.count = 0;
    const int every = bus().usbBus()->addFault(lost);
    ASSERT_TRUE(run({&client}, [&] { return engine().panic; }));
    bus().usbBus()->removeFault(every);
    // The requests of the broken stream come back before recovery restarts it: the next input
    // request on the bus is the restarted stream's first.
    ASSERT_TRUE(run({&client}, [&] { return engine().input.idle() || !engine().panic; }));
    ASSERT_TRUE(engine().panic) << "recovery restarted the stream before its requests came back";
    lost.count = 1;
    bus().usbBus()->addFault(lost);
    ASSERT_TRUE(run({&client}, [&] { return !engine().panic; }));
    const std::uint32_t errors = engine().inputUsbErrors;
    bool panicAgain = false;
    ASSERT_TRUE(run({&client}, [&] {
        panicAgain = panicAgain || engine().panic;
        return panicAgain || engine().inputUsbErrors > errors;
    })) << "the lost request never came back";
    EXPECT_FALSE(panicAgain);
    const std::uint32_t periods = client.inputPeriods();
    ASSERT_TRUE(runFor({&client}, 400));
    EXPECT_EQ(engine().inputUsbErrors, errors + 1) << "the lost request, once";
    EXPECT_FALSE(engine().panic);
    EXPECT_GT(client.inputPeriods(), periods + 20) << "the stream went on";
}

// A client's output that falls short of a transfer after the client's first transfer is silence,
// counted where it happened: as an underrun where the kernel-streaming client did not answer, as an
// output USB error where the mix could not hold the transfer.
TEST_F(StreamingEngine, OutputShortOfATransferIsCountedWhereItHappened) {
    {
        SCOPED_TRACE("the kernel-streaming client stops answering");
        plug(engineProbeDriverEntry());
        registerKSClient(fd_, 44100);
        ASSERT_TRUE(runFor({}, 300));
        expectNoErrors();
        setKSClientAnswering(fd_, false);
        const std::int32_t completions = engine().input.completions;
        ASSERT_TRUE(runFor({}, 100));
        // Its ring held 2 ms of prefill: the first transfer after it stopped may still be covered.
        const auto transfers = std::uint32_t(engine().input.completions - completions);
        EXPECT_GE(engine().outputUnderruns + 1, transfers) << "one underrun per transfer it left short";
        EXPECT_LE(engine().outputUnderruns, transfers);
        EXPECT_EQ(engine().outputUsbErrors, 0u);
        setKSClientAnswering(fd_, true);
        const std::uint32_t underruns = engine().outputUnderruns;
        ASSERT_TRUE(runFor({}, 100));
        EXPECT_EQ(engine().outputUnderruns, underruns) << "a client that answers again costs nothing more";
        EXPECT_EQ(stopStreaming(fd_, false), 0u);
        stopHost();
    }
    {
        SCOPED_TRACE("a mix ring too small for a transfer");
        plug(engineProbeDriverEntry());
        ASSERT_TRUE(resizeMixBuffer(fd_, 64));
        registerKSClient(fd_, 44100);
        // Past the silent start: from here every transfer carries the clients' output.
        ASSERT_TRUE(run({}, [&] { return engine().input.completions > 40; }));
        EXPECT_EQ(engine().outputUsbErrors, 0u) << "one client alone is not mixed";
        PeriodClient client(device_);
        client.keepInputs = false;
        ASSERT_TRUE(client.open());
        const std::int32_t completions = engine().input.completions;
        ASSERT_TRUE(runFor({&client}, 200));
        const EngineView v = engine();
        EXPECT_EQ(v.outputUsbErrors, std::uint32_t(v.input.completions - completions))
            << "every mixed transfer failed to encode";
        EXPECT_EQ(v.outputUnderruns, 0u) << "both clients answered";
        ASSERT_EQ(client.ring().unmap(), 0u);
        EXPECT_EQ(stopStreaming(fd_, false), 0u);
    }
}

TEST_F(StreamingEngine, StartAndStopFollowTheStateWord) {
    plug(engineProbeDriverEntry());
    EXPECT_EQ(stopStreaming(fd_, false), 0u) << "a stop while stopped";
    ASSERT_EQ(startStreaming(fd_, 0), 0u);
    EXPECT_EQ(engine().state, 2);
    EXPECT_EQ(startStreaming(fd_, 0), 0u) << "a second start changes nothing";
    EXPECT_EQ(engine().input.sent, 7) << "seven input requests in flight";
    ASSERT_EQ(stopStreaming(fd_, false), 0u);
    expectStoppedAndDrained();

    // A rate the device refuses fails the start, which leaves nothing behind.
    EXPECT_EQ(startStreaming(fd_, 12345), kUnsuccessful);
    expectStoppedAndDrained();
    ASSERT_EQ(startStreaming(fd_, 44100), 0u);
    EXPECT_EQ(engine().feedbackValue, 44100u * 65536 / 8000);
    ASSERT_EQ(stopStreaming(fd_, false), 0u);

    // Streaming while suspended is refused; after the resume the stream comes back.
    PeriodClient client(device_);
    client.keepInputs = false;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(runFor({&client}, 100));
    ASSERT_TRUE(host().suspend(number_, nullptr));
    expectStoppedAndDrained();
    EXPECT_EQ(engine().activeClients, 1u) << "a suspend keeps its clients";
    EXPECT_EQ(startStreaming(fd_, 0), 0xC0000184u) << "STATUS_INVALID_DEVICE_STATE";
    EXPECT_EQ(engine().state, 0);
    ASSERT_TRUE(host().resume(number_, nullptr));
    EXPECT_EQ(engine().state, 2);
    const std::uint32_t periods = client.inputPeriods();
    ASSERT_TRUE(run({&client}, [&] { return client.inputPeriods() > periods + 20; }));
    expectNoErrors();
}

// A stop must end the stream even when completions fail around it: recovery may not bring back a
// stream that was stopped (the kernel-streaming client stays active across the stop), and the next
// start must work.
TEST_F(StreamingEngine, AStopRacingFailingCompletionsIsNeverUndoneByRecovery) {
    plug(engineProbeDriverEntry());
    registerKSClient(fd_, 44100);
    ASSERT_TRUE(runFor({}, 150));
    // The requests already under way reach about 21 ms ahead: the failures land from then on.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        hv::usb::Fault fault;
        fault.kind = hv::usb::FaultKind::PacketError;
        fault.endpoint = kAudioInEndpoint;
        fault.count = 0;
        const int id = bus().usbBus()->addFault(fault);
        // Let the failures land at different points around the stop, or wait for the panic.
        if (round < 3)
            ASSERT_TRUE(runFor({}, 18 + 4 * round));
        else
            ASSERT_TRUE(run({}, [&] { return engine().panic; }));
        EXPECT_EQ(stopStreaming(fd_, true), 0u);
        bus().usbBus()->removeFault(id);
        ASSERT_TRUE(runFor({}, 1500));
        expectStoppedAndDrained();
        EXPECT_EQ(engine().activeClients, 1u);
        ASSERT_EQ(startStreaming(fd_, 0), 0u);
        const std::int32_t completions = engine().input.completions;
        ASSERT_TRUE(run({}, [&] { return engine().input.completions > completions + 40; }));
        EXPECT_FALSE(engine().panic);
    }
    EXPECT_EQ(stopStreaming(fd_, false), 0u);
}

// Start and stop from another thread while completions fail now and then: whatever interleaves,
// the state word ends consistent and every request comes back.
TEST_F(StreamingEngine, StartsAndStopsFromAnotherThreadLeaveNothingBehind) {
    plug(engineProbeDriverEntry());
    registerKSClient(fd_, 44100);
    hv::usb::Fault fault;
    fault.kind = hv::usb::FaultKind::PacketError;
    fault.endpoint = kAudioInEndpoint;
    fault.skip = 30;
    fault.count = 0;
    const int id = bus().usbBus()->addFault(fault);
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; i < 12; ++i) {
            if (i % 2)
                startStreaming(fd_, 0);
            else
                stopStreaming(fd_, i % 4 == 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopStreaming(fd_, false);
        done = true;
    });
    EXPECT_TRUE(run({}, [&] { return done.load(); }));
    control.join();
    bus().usbBus()->removeFault(id);
    ASSERT_TRUE(runFor({}, 1500));
    expectStoppedAndDrained();
}

// Rate requests racing starts from another thread (and the kernel-streaming client's restart after
// each change): after each request, the stream that starts again runs the device at the requested
// rate, with the buffer size of that rate's preset. A start that read the settings while a request
// changed them would run the old rate for good; under TSan the unguarded access itself shows.
TEST_F(StreamingEngine, RateRequestsRacingStartsLeaveTheDeviceAtTheRateTheSettingsHold) {
    plug(engineProbeDriverEntry());
    registerKSClient(fd_, 48000);
    HANDLE rates = openDevice();
    std::atomic<bool> done{false};
    std::thread starts([&] {
        while (!done) {
            startStreaming(fd_, 0);
            std::this_thread::yield();
        }
    });
    std::thread requests([&] {
        for (int i = 0; i < 24; ++i) {
            const std::uint32_t rate = i % 2 ? 48000 : 96000;
            SCOPED_TRACE(rate);
            EXPECT_EQ(ioctl(rates, IOCTL_HVAUDIO_SET_SAMPLE_RATE, le32(rate)).status, 0u);
            // The status says streaming for a start under way too, and a start can still fail and
            // be tried again: the device runs the new rate once a start has come through.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (;;) {
                Reply reply = ioctl(rates, IOCTL_HVAUDIO_GET_STATUS, {}, sizeof(DeviceStatus));
                DeviceStatus status{};
                std::memcpy(&status, reply.output.data(), sizeof status);
                if ((status.processingState == kProcessingStreaming && engine().state == 2) ||
                    std::chrono::steady_clock::now() > end)
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            Reply latency = ioctl(rates, IOCTL_HVAUDIO_GET_LATENCY_INFO, {}, sizeof(LatencyInfo));
            LatencyInfo info{};
            std::memcpy(&info, latency.output.data(), sizeof info);
            EXPECT_EQ(info.sampleRate, rate);
            EXPECT_EQ(velmo_->state().sampleRate, rate) << "the device runs the rate the settings hold";
            Reply config = ioctl(rates, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, sizeof(BufferConfig));
            BufferConfig seen{};
            std::memcpy(&seen, config.output.data(), sizeof seen);
            std::uint32_t count = 0;
            EXPECT_EQ(seen.bufferSize, processBufferSizesForRate(rate, &count)[seen.presetIndex]);
        }
        done = true;
    });
    EXPECT_TRUE(run({}, [&] { return done.load(); }));
    requests.join();
    starts.join();
    CloseHandle(rates);
    EXPECT_EQ(stopStreaming(fd_, false), 0u);
}

// Whatever the client's process writes into its ring while the stream runs, the driver keeps to
// the shape it checked at map time and to its own rings.
TEST_F(StreamingEngine, WhatTheClientWritesIntoItsRingCannotUpsetTheStream) {
    plug(engineProbeDriverEntry());
    PeriodClient client(device_);
    client.keepInputs = false;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(runFor({&client}, 200));
    SharedBufferHeader& h = client.ring().header();
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"output counter far ahead", [&] { h.outputPeriods = h.inputPeriods + 0x40000000u; }},
        {"output counter far behind", [&] { h.outputPeriods = h.inputPeriods - 0x40000000u; }},
        {"output counter wrapped", [&] { h.outputPeriods = 0xFFFFFFFFu; }},
        {"input counter rewritten", [&] { h.inputPeriods = 0x7FFFFFF0u; }},
        {"shape rewritten",
         [&] {
             h.bufferSize = 0xFFFFFFFFu;
             h.numInputs = 16;
             h.numOutputs = 0xFFFF;
             h.totalSize = 1;
         }},
        {"masks rewritten",
         [&] {
             h.inputMask = 0xFFFFFFFFu;
             h.outputMask = 0;
         }},
    };
    client.deliver = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        const std::uint64_t before = velmo_->state().audio.outputFramesReceived;
        ASSERT_TRUE(runFor({&client}, 50));
        EXPECT_EQ(engine().state, 2);
        EXPECT_FALSE(engine().panic);
        EXPECT_GT(velmo_->state().audio.outputFramesReceived, before + 1000);
    }
    // Only what the client's own stream costs is counted: late periods, and silence where its
    // output ring ran dry.
    EXPECT_EQ(engine().inputDataErrors + engine().inputUsbErrors, 0u);
    ASSERT_EQ(client.ring().unmap(), 0u);
    expectStoppedAndDrained();
}

// Lengths and rates come from the device: an input packet cut inside a frame, or a feedback value
// far beyond what a packet holds, still gives output requests of whole frames within their packets.
TEST_F(StreamingEngine, DeviceReportedLengthsAndRatesStayWithinThePackets) {
    {
        SCOPED_TRACE("input packets cut inside a frame");
        plug(engineProbeDriverEntry());
        PeriodClient client(device_);
        client.keepInputs = false;
        ASSERT_TRUE(client.open());
        ASSERT_TRUE(runFor({&client}, 100));
        hv::usb::Fault cut;
        cut.kind = hv::usb::FaultKind::ShortReply;
        cut.endpoint = kAudioInEndpoint;
        cut.length = 3 * 40 + 17;
        cut.count = 0;
        const int id = bus().usbBus()->addFault(cut);
        const auto before = velmo_->state().audio;
        ASSERT_TRUE(runFor({&client}, 200));
        const auto after = velmo_->state().audio;
        bus().usbBus()->removeFault(id);
        EXPECT_GT(after.outputFramesReceived, before.outputFramesReceived + 4000);
        EXPECT_EQ(after.outputPartialFrames, 0u) << "whole frames only";
        EXPECT_EQ(engine().state, 2);
        EXPECT_EQ(engine().outputUsbErrors, 0u) << "the bus accepted every output request";

        // Inputs without data are answered by no output; the inputs go on all the same.
        cut.length = 0;
        const int empty = bus().usbBus()->addFault(cut);
        ASSERT_TRUE(runFor({&client}, 40));  // the outputs already under way complete
        const EngineView quiet = engine();
        ASSERT_TRUE(runFor({&client}, 100));
        EXPECT_EQ(engine().output.sent, quiet.output.sent) << "no output for an empty input";
        EXPECT_GT(engine().input.sent, quiet.input.sent + 20);
        bus().usbBus()->removeFault(empty);
        ASSERT_TRUE(run({&client}, [&] { return engine().output.sent > quiet.output.sent + 20; }));
        EXPECT_FALSE(engine().panic);
        ASSERT_EQ(client.ring().unmap(), 0u);
        stopHost();
    }
    {
        SCOPED_TRACE("a feedback value beyond the packet size");
        plug(feedbackPacedProbeDriverEntry());
        PeriodClient client(device_);
        client.keepInputs = false;
        ASSERT_TRUE(client.open());
        // Reports cut to 3 bytes are not taken: the device's own would correct the value.
        hv::usb::Fault silence;
        silence.kind = hv::usb::FaultKind::ShortReply;
        silence.endpoint = 0x81;
        silence.length = 3;
        silence.count = 0;
        bus().usbBus()->addFault(silence);
        ASSERT_TRUE(runFor({&client}, 50));  // the reports already under way come back
        setFeedbackValue(fd_, 0xFFFFFFFFu);
        const auto before = velmo_->state().audio;
        ASSERT_TRUE(runFor({&client}, 200));
        const auto after = velmo_->state().audio;
        EXPECT_GT(clampedOutputPackets(fd_), 0);
        EXPECT_EQ(after.outputPartialFrames, 0u);
        EXPECT_GT(after.outputFramesReceived, before.outputFramesReceived);
        // A request the bus refused would have ended in panic; the client's ring running dry at
        // that rate only costs silence.
        EXPECT_EQ((std::pair{engine().state, engine().panic}), (std::pair{2, false}));
        EXPECT_EQ(engine().feedbackValue, 0xFFFFFFFFu) << "reports of another length are not taken";
        ASSERT_EQ(client.ring().unmap(), 0u);
    }
}

// The client in a process of its own: on each period event it echoes its inputs to its outputs,
// so the device plays its own numbered inputs back through two rings and two processes.
class ClientProgram {
public:
    ~ClientProgram() { kill(); }
    bool start(const char* mode) {
        std::string program = hv::test::testProgram("driver_ring_client");
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string arg = mode;
        char* argv[] = {program.data(), arg.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = 0;
            return false;
        }
        fd_ = fds[0];
        return true;
    }
    // The next line it writes, while the test's clock is stepped.
    std::string line() {
        std::string said;
        char c;
        pollfd watch{fd_, POLLIN, 0};
        while (said.empty() || said.back() != '\n') {
            if (::poll(&watch, 1, 0) == 0) {
                if (!pumpRequests()) ::poll(&watch, 1, 1);
                continue;
            }
            if (::read(fd_, &c, 1) != 1) break;
            said += c;
        }
        return said;
    }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    pid_t pid_ = 0;
    int fd_ = -1;
};

TEST_F(StreamingEngine, AClientInAnotherProcessExchangesPeriodsThroughItsRingAndEvents) {
    plug(engineProbeDriverEntry());
    velmo_->setSource(hv::device::SignalSource::testPattern());
    ASSERT_TRUE(velmo_->startRecording(recordingPath()));
    ClientProgram program;
    ASSERT_TRUE(program.start("echo"));
    ASSERT_EQ(program.line(), "mapped\n");
    // The client runs on the real clock: the test steps the driver's only while the client has
    // answered every period, as a client that keeps up would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::uint32_t answered = 0;
    while (answered < 200 && std::chrono::steady_clock::now() < deadline) {
        const auto ring = firstClientRing(fd_);
        ASSERT_TRUE(ring.has_value());
        answered = ring->outputPeriods;
        if (std::int32_t(ring->outputPeriods - ring->inputPeriods) >= 0)
            step();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_GE(answered, 200u);
    EXPECT_EQ(engine().outputUnderruns, 0u) << "the client answered every period in time";
    const PatternRun out = patternRun(played(), 10);
    EXPECT_GT(out.run, 10000u) << "the device heard its own inputs back";

    // A change of the buffer size stops the stream and reaches the client through its other event.
    Reply config = ioctl(device_, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, sizeof(BufferConfig));
    BufferConfig changed{};
    std::memcpy(&changed, config.output.data(), sizeof changed);
    changed.presetIndex = kCustomBufferPreset;
    changed.bufferSize = changed.bufferSize == 100 ? 200 : 100;
    ASSERT_EQ(ioctl(device_, IOCTL_HVAUDIO_SET_BUFFER_CONFIG, bytesOf(changed)).status, status::kSuccess);
    EXPECT_EQ(program.line(), "notified " + std::to_string(AUDIO_NOTIFY_BUFFER_SIZE_CHANGED) + "\n");
    EXPECT_EQ(engine().state, 0) << "the client must map again";
    program.kill();
    ASSERT_TRUE(run({}, [&] { return engine().state == 0; })) << "the last client went with its process";
    EXPECT_EQ(out.leading + out.run, out.total) << "something else after frame " << out.run;
}

}  // namespace
}  // namespace drvtest
