// The machine stalls: the kernel clock's dispatch wakes late once, so a burst of completions
// arrives at once and the requests they send find their first microframes gone. That costs the
// slots that passed, counted, and never a restart of the stream: the device plays silence in
// their place, as long as the slots were, so the loopback comes back bit-exact at the same round
// trip, also where a microframe carries 5 or 6 frames.
#include "e2e_machine.h"

#include "support/engine_probe.h"

#include <device/velmo_descriptors.h>
#include <hvaudio_protocol.h>
#include <usb/bus.h>
#include <usb/fault.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace asiotest {
namespace {

constexpr double kRate = 44100;  // the device's own, so no change of rate restarts the stream
constexpr hv::kclock::Nanos kUsbBuffer = 3 * hv::kclock::kMillisecond;  // the default

class LateDispatch : public EndToEnd {
protected:
    // Plugs a device, starts a stream at the defaults and waits until the loopback is checked.
    void startStream() {
        ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
        ASSERT_EQ(host_->createAndStart(), ASE_OK);
        samples = static_cast<std::uint64_t>(host_->bufferSize());
        ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() >= 8 * samples; }))
            << describe(number);
        ASSERT_TRUE(host_->loopback().intact()) << describe(number);
    }

    // Streams 32 more periods through the loopback, noting whether the driver went into panic.
    void streamOn() {
        const std::uint64_t checked = host_->loopback().checkedSamples();
        EXPECT_TRUE(host_->pumpUntil([&] {
            panicked = panicked || engine().panic;
            return host_->loopback().checkedSamples() >= checked + 32 * samples;
        })) << describe(number);
    }

    drvtest::EngineView engine() { return drvtest::engineView(host().frameworkDevice(number)); }

    // The longest a glitch may be: the stall and one USB buffer.
    static std::uint64_t glitchBound(hv::kclock::Nanos stall) {
        return static_cast<std::uint64_t>(kRate * double(stall + kUsbBuffer) / 1e9);
    }

    void report(const char* what, hv::kclock::Nanos stall) {
        const LoopbackCheck loopback = host_->loopback();
        std::printf("%s %lld ms stall cost %llu samples (bound %llu), the round trip changed %llu times\n",
                    what, static_cast<long long>(stall / hv::kclock::kMillisecond),
                    static_cast<unsigned long long>(loopback.longestGlitch()),
                    static_cast<unsigned long long>(glitchBound(stall)),
                    static_cast<unsigned long long>(loopback.delayChanges()));
    }

    int number = 0;
    std::uint64_t samples = 0;
    bool panicked = false;
};

TEST_F(LateDispatch, ADispatchWakingLateCostsTheSlotsItMissedAndNoRestart) {
    constexpr hv::kclock::Nanos kStall = 3 * hv::kclock::kMillisecond;
    ASSERT_NO_FATAL_FAILURE(startStream());
    const std::int64_t roundTrip = host_->loopback().delay();
    const drvtest::EngineView before = engine();

    // Completions come at frame boundaries, one every 3 ms. A stall from a boundary plus 0, 1 and
    // 2 ms in turn meets them at every phase: two of the three find their completion late by 2 ms
    // or more, past the output's lead.
    // Each stall starts a whole number of USB buffers after the first one's frame, whatever the
    // streaming between them took, so that the three phases are met.
    constexpr int kStalls = 3;
    constexpr hv::usb::Microframe kBufferFrames = kUsbBuffer / hv::kclock::kMillisecond;
    hv::usb::Bus& usb = *bus().usbBus();
    const hv::usb::Microframe firstFrame = usb.currentMicroframe() / 8 + 2;
    for (int i = 0; i < kStalls; ++i) {
        hv::usb::Microframe frame = usb.currentMicroframe() / 8 + 2;
        frame += (kBufferFrames - (frame - firstFrame) % kBufferFrames) % kBufferFrames;
        clock().stallDispatch(usb.timeOfMicroframe(frame * 8) + i * hv::kclock::kMillisecond, kStall);
        streamOn();
    }
    const drvtest::EngineView after = engine();
    EXPECT_FALSE(panicked) << describe(number);
    EXPECT_EQ(host_->restarts(), 0) << describe(number);
    EXPECT_GT(after.outputUsbErrors, before.outputUsbErrors) << "the missed slot is counted";
    EXPECT_EQ(after.inputUsbErrors, before.inputUsbErrors) << describe(number);

    // Each glitch no longer than the stall and one USB buffer; after it the loopback comes back
    // whole at the round trip it had before.
    const LoopbackCheck loopback = host_->loopback();
    EXPECT_LE(loopback.longestGlitch(), glitchBound(kStall)) << describe(number);
    EXPECT_LE(loopback.wrongSamples(), kStalls * glitchBound(kStall)) << describe(number);
    EXPECT_EQ(loopback.delay(), roundTrip) << describe(number);
    EXPECT_LE(loopback.delayChanges(), std::uint64_t(kStalls)) << describe(number);
    report("the longest", kStall);
}

// A stall longer than all the input requests in flight (7 of 3 ms): the requests sent after it
// find their frames gone and come back empty; they are counted and the stream catches up, with
// one glitch no longer than the stall and a USB buffer.
TEST_F(LateDispatch, AStallLongerThanTheRequestsInFlightCostsItsLengthAndNoRestart) {
    constexpr hv::kclock::Nanos kStall = 25 * hv::kclock::kMillisecond;
    ASSERT_NO_FATAL_FAILURE(startStream());
    const std::int64_t roundTrip = host_->loopback().delay();
    const drvtest::EngineView before = engine();
    clock().stallDispatch(clock().now() + hv::kclock::kMillisecond, kStall);
    streamOn();
    const drvtest::EngineView after = engine();
    EXPECT_FALSE(panicked) << describe(number);
    EXPECT_EQ(host_->restarts(), 0) << describe(number);
    EXPECT_GT(after.inputUsbErrors, before.inputUsbErrors) << "the missed input slots are counted";
    EXPECT_LE(host_->loopback().longestGlitch(), glitchBound(kStall)) << describe(number);
    // The requests sent after it lose their first microframes too: their silence keeps the round trip.
    EXPECT_EQ(host_->loopback().delay(), roundTrip) << describe(number);
    report("a", kStall);
}

// A stall a little longer than the input requests in flight: the first request sent after it has
// lost its first microframes, which come back empty. The frames the device clocked in them are
// silence in the input ring at their place, and the output request carries as many, so the round
// trip stays where it was and the request is counted, also at 44.1 kHz, where the packets that
// came show how many frames each of the lost ones had.
TEST_F(LateDispatch, AnInputRequestPartlyLateKeepsTheRoundTrip) {
    constexpr hv::kclock::Nanos kStall = 22 * hv::kclock::kMillisecond + hv::kclock::kMillisecond / 2;
    ASSERT_NO_FATAL_FAILURE(startStream());
    const std::int64_t roundTrip = host_->loopback().delay();
    const drvtest::EngineView before = engine();
    hv::usb::Bus& usb = *bus().usbBus();
    const hv::usb::Microframe frame = (usb.currentMicroframe() / 8 + 2) * 8;
    clock().stallDispatch(usb.timeOfMicroframe(frame), kStall);
    streamOn();
    const drvtest::EngineView after = engine();
    EXPECT_FALSE(panicked) << describe(number);
    EXPECT_EQ(host_->restarts(), 0) << describe(number);
    EXPECT_GT(after.inputUsbErrors, before.inputUsbErrors) << "the late input request is counted";
    const LoopbackCheck loopback = host_->loopback();
    EXPECT_EQ(loopback.delay(), roundTrip) << describe(number);
    EXPECT_LE(loopback.longestGlitch(), glitchBound(kStall)) << describe(number);
    std::printf("round trip %lld before, %lld after\n", static_cast<long long>(roundTrip),
                static_cast<long long>(loopback.delay()));
    report("a partly late input:", kStall);
}

// At small buffers a USB buffer takes more than one process buffer (at 48 kHz with 32 samples and
// 4 ms, six), and a stall of a few milliseconds (of the kernel driver's dispatch, or of the host)
// costs output slots and periods the thread could not answer in time: the kernel driver plays the
// thread's stale slots in their places, as many as each transfer needs, while the thread,
// finishing a period the kernel driver has taken meanwhile, does not count it a second time. What
// the stall cost is its own samples: after it the loopback comes back at the round trip it had
// before, however often that happens.
struct SmallBuffer {
    double rate;
    LONG samples;
    int usbBufferMs;
};

void PrintTo(const SmallBuffer& c, std::ostream* out) {
    *out << c.rate << " Hz, " << c.samples << " samples, USB buffer " << c.usbBufferMs << " ms";
}

class MissedSlotsAtSmallBuffers : public LateDispatch, public testing::WithParamInterface<SmallBuffer> {
protected:
    // The stream at the case's rate and buffers, the loopback checked.
    void startSmallStream() {
        const SmallBuffer c = GetParam();
        ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
        ASSERT_EQ(host_->driver()->setSampleRate(c.rate), ASE_OK);
        ASSERT_EQ(host_->createAndStart(), ASE_OK);
        // A fresh machine streams at the default USB buffer; a setting that changes something
        // restarts the host's stream, which is waited for, however long a loaded machine takes.
        ASSERT_NO_FATAL_FAILURE(apply("usb " + std::to_string(c.usbBufferMs),
                                      c.usbBufferMs * hv::kclock::kMillisecond != kUsbBuffer));
        // A restart the USB buffer's change asked for may still come after the one waited for,
        // so the host is waited for until it streams at the buffer size asked for.
        ASSERT_NO_FATAL_FAILURE(apply("buffer " + std::to_string(c.samples), false));
        ASSERT_TRUE(host_->pumpUntil([&] { return host_->bufferSize() == c.samples; }))
            << "the host still streams " << host_->bufferSize() << " samples; " << describe(number);
        samples = static_cast<std::uint64_t>(c.samples);
        ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() >= 64 * samples; }))
            << describe(number);
        ASSERT_TRUE(host_->loopback().intact()) << describe(number);
    }

    void apply(const std::string& command, bool restarts) {
        std::string output;
        const int restartsBefore = host_->restarts();
        ASSERT_EQ(runBuilt("asio_e2e_settings " + command, &output), 0) << output;
        if (!restarts) return;
        ASSERT_TRUE(host_->pumpUntil([&] { return host_->restarts() > restartsBefore; })) << describe(number);
    }
};

TEST_P(MissedSlotsAtSmallBuffers, TheRoundTripComesBackAfterEachStall) {
    // Longer than a USB buffer, so that each stall of the dispatch meets a completion whatever its
    // phase (a 3 ms stall may fall between two completions 4 ms apart and cost nothing).
    const hv::kclock::Nanos stall =
        std::max<hv::kclock::Nanos>(3, GetParam().usbBufferMs + 1) * hv::kclock::kMillisecond;
    constexpr int kStalls = 6;
    ASSERT_NO_FATAL_FAILURE(startSmallStream());
    const std::int64_t roundTrip = host_->loopback().delay();
    const drvtest::EngineView before = engine();
    const int restartsBefore = host_->restarts();
    hv::usb::Bus& usb = *bus().usbBus();
    for (int i = 0; i < kStalls; ++i) {
        if (i % 2 == 0) {
            // The kernel driver's dispatch, at a frame boundary plus a quarter of a frame more
            // each time, so that the stalls meet the transfers and the periods at many phases.
            const hv::usb::Microframe frame = usb.currentMicroframe() / 8 + 2;
            clock().stallDispatch(usb.timeOfMicroframe(frame * 8 + 2 * i), stall);
        } else {
            // The host, on a clock that does not wait for it meanwhile.
            stepper_->watch(nullptr);
            const std::uint64_t callbacks = host_->callbacks();
            host_->holdNextCallback(std::chrono::microseconds(stall / hv::kclock::kMicrosecond));
            EXPECT_TRUE(host_->pumpUntil([&] { return host_->callbacks() >= callbacks + 2; }))
                << describe(number);
            watch(number);
        }
        streamOn();
        ASSERT_FALSE(testing::Test::HasFailure());
    }
    const drvtest::EngineView after = engine();
    EXPECT_FALSE(panicked) << describe(number);
    EXPECT_EQ(host_->restarts(), restartsBefore) << describe(number);
    EXPECT_GT(after.outputUsbErrors, before.outputUsbErrors) << "output slots were missed";
    // A missed output slot is silence as long as the slot, at 44.1 and 88.2 kHz too, where it
    // carried 5 or 6 frames a microframe (11 or 12).
    const LoopbackCheck loopback = host_->loopback();
    EXPECT_EQ(loopback.delay(), roundTrip) << describe(number);
    std::printf(
        "%.0f Hz, %lld samples, USB %d ms: round trip %lld before %d stalls of %lld ms, %lld after "
        "(%u periods taken in the thread's place)\n",
        GetParam().rate, static_cast<long long>(samples), GetParam().usbBufferMs,
        static_cast<long long>(roundTrip), kStalls, static_cast<long long>(stall / hv::kclock::kMillisecond),
        static_cast<long long>(loopback.delay()), after.outputUnderruns - before.outputUnderruns);
}

// Every USB buffer against the two smallest process buffers, at both rates of the device's clock,
// and at 88.2 kHz against its smallest.
std::vector<SmallBuffer> smallBuffers() {
    std::vector<SmallBuffer> cases;
    for (const double rate : {44100.0, 48000.0})
        for (const LONG samples : {32, 64})
            for (int usbBufferMs = 1; usbBufferMs <= int(kMaxUsbBufferMs); ++usbBufferMs)
                cases.push_back({rate, samples, usbBufferMs});
    for (int usbBufferMs = 1; usbBufferMs <= int(kMaxUsbBufferMs); ++usbBufferMs)
        cases.push_back({88200.0, 64, usbBufferMs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Buffers, MissedSlotsAtSmallBuffers, testing::ValuesIn(smallBuffers()),
                         [](const testing::TestParamInfo<SmallBuffer>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz" +
                                    std::to_string(info.param.samples) + "Samples" +
                                    std::to_string(info.param.usbBufferMs) + "ms";
                         });

// The whole machine stalls: the kernel driver's dispatch and the host's thread together, from a
// few milliseconds to far longer than the ring's periods last. The stream rides it out without a
// restart, and the loopback comes back at the round trip it had. (At 44.1 kHz a stall of every
// transfer longer than 8 ms makes the device take the host for stopped: it primes its FIFO
// again, which can land the round trip a frame off.)
class WholeStreamStalls : public MissedSlotsAtSmallBuffers {};

TEST_P(WholeStreamStalls, KeepTheRoundTripHoweverLong) {
    ASSERT_NO_FATAL_FAILURE(startSmallStream());
    const std::int64_t roundTrip = host_->loopback().delay();
    const int restartsBefore = host_->restarts();
    for (const int ms : {5, 30, 250}) {
        stepper_->watch(nullptr);
        const std::uint64_t callbacks = host_->callbacks();
        clock().stallDispatch(clock().now() + hv::kclock::kMillisecond / 2, ms * hv::kclock::kMillisecond);
        host_->holdNextCallback(std::chrono::milliseconds(ms));
        EXPECT_TRUE(host_->pumpUntil([&] { return host_->callbacks() >= callbacks + 2; }))
            << describe(number);
        watch(number);
        streamOn();
        EXPECT_EQ(host_->loopback().delay(), roundTrip) << "after " << ms << " ms; " << describe(number);
    }
    EXPECT_EQ(host_->restarts(), restartsBefore) << describe(number);
}

INSTANTIATE_TEST_SUITE_P(Buffers, WholeStreamStalls,
                         testing::Values(SmallBuffer{48000.0, 32, 1}, SmallBuffer{96000.0, 64, 1}),
                         [](const testing::TestParamInfo<SmallBuffer>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz" +
                                    std::to_string(info.param.samples) + "Samples";
                         });

// An input request the bus loses on the way (every packet a transaction error) costs its own
// frames, as a missed output slot does: silence in their place, as long as the device clocked
// them, the output slots answering it still sent, counted, and no restart, so the round trip
// stays where it was, also at 44.1 and 88.2 kHz.
class LostInputRequests : public MissedSlotsAtSmallBuffers {};

TEST_P(LostInputRequests, CostTheirOwnFramesAndKeepTheRoundTrip) {
    ASSERT_NO_FATAL_FAILURE(startSmallStream());
    const std::int64_t roundTrip = host_->loopback().delay();
    const drvtest::EngineView before = engine();
    const int restartsBefore = host_->restarts();
    constexpr int kLosses = 3;
    for (int i = 0; i < kLosses; ++i) {
        hv::usb::Fault fault;
        fault.kind = hv::usb::FaultKind::PacketError;
        fault.endpoint = hv::device::kAudioInEndpoint;
        const std::uint32_t errors = engine().inputUsbErrors;
        bus().usbBus()->addFault(fault);
        EXPECT_TRUE(host_->pumpUntil([&] { return engine().inputUsbErrors > errors; })) << describe(number);
        streamOn();
    }
    const drvtest::EngineView after = engine();
    EXPECT_FALSE(panicked) << describe(number);
    EXPECT_EQ(host_->restarts(), restartsBefore) << describe(number);
    EXPECT_EQ(after.inputUsbErrors, before.inputUsbErrors + kLosses) << describe(number);
    const LoopbackCheck loopback = host_->loopback();
    EXPECT_EQ(loopback.delay(), roundTrip) << describe(number);
    // A request carries the USB buffer's frames, at 44.1 and 88.2 kHz up to one more.
    const auto requestFrames =
        static_cast<std::uint64_t>(GetParam().rate * GetParam().usbBufferMs / 1000) + 1;
    EXPECT_LE(loopback.longestGlitch(), requestFrames) << describe(number);
    std::printf("%.0f Hz, %lld samples: round trip %lld before %d lost input requests, %lld after\n",
                GetParam().rate, static_cast<long long>(samples), static_cast<long long>(roundTrip), kLosses,
                static_cast<long long>(loopback.delay()));
}

INSTANTIATE_TEST_SUITE_P(Rates, LostInputRequests,
                         testing::Values(SmallBuffer{44100.0, 32, 3}, SmallBuffer{88200.0, 64, 3},
                                         SmallBuffer{48000.0, 32, 3}),
                         [](const testing::TestParamInfo<SmallBuffer>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz" +
                                    std::to_string(info.param.samples) + "Samples";
                         });

}  // namespace
}  // namespace asiotest
