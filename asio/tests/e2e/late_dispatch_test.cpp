// The machine stalls: the kernel clock's dispatch wakes 3 ms late once, so a burst of completions
// arrives at once and the output request they send finds its first microframes gone. That costs
// the slots that passed, counted, and never a restart of the stream: the device plays silence in
// their place, so the loopback comes back bit-exact at the same round trip (to within a frame
// where the rate is not a whole number of frames per microframe).
#include "e2e_machine.h"

#include "support/engine_probe.h"

#include <usb/bus.h>

#include <cstdlib>

namespace asioe2e {
namespace {

TEST_F(EndToEnd, ADispatchWakingLateCostsTheSlotsItMissedAndNoRestart) {
    int number = 0;
    ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
    constexpr double kRate = 44100;  // the device's own, so no change of rate restarts the stream
    constexpr hv::kclock::Nanos kStall = 3 * hv::kclock::kMillisecond;
    constexpr hv::kclock::Nanos kUsbBuffer = 3 * hv::kclock::kMillisecond;  // the default
    ASSERT_EQ(host_->createAndStart(), ASE_OK);
    const auto samples = static_cast<std::uint64_t>(host_->bufferSize());
    ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() >= 8 * samples; }))
        << describe(number);
    ASSERT_TRUE(host_->loopback().intact()) << describe(number);
    const std::int64_t roundTrip = host_->loopback().delay();
    const drvtest::EngineView before = drvtest::engineView(host().frameworkDevice(number));

    // Completions come at frame boundaries, one every 3 ms. A stall from a boundary plus 0, 1 and
    // 2 ms in turn meets them at every phase: two of the three find their completion late by 2 ms
    // or more, past the output's lead.
    constexpr int kStalls = 3;
    bool panicked = false;
    for (int i = 0; i < kStalls; ++i) {
        hv::usb::Bus& usb = *bus().usbBus();
        const hv::usb::Microframe frame = (usb.currentMicroframe() / 8 + 2) * 8;
        clock().stallDispatch(usb.timeOfMicroframe(frame) + i * hv::kclock::kMillisecond, kStall);
        const std::uint64_t checked = host_->loopback().checkedSamples();
        EXPECT_TRUE(host_->pumpUntil([&] {
            panicked = panicked || drvtest::engineView(host().frameworkDevice(number)).panic;
            return host_->loopback().checkedSamples() >= checked + 32 * samples;
        })) << describe(number);
    }
    const drvtest::EngineView after = drvtest::engineView(host().frameworkDevice(number));
    EXPECT_FALSE(panicked) << describe(number);
    EXPECT_EQ(host_->restarts(), 0) << describe(number);
    EXPECT_GT(after.outputUsbErrors, before.outputUsbErrors) << "the missed slot is counted";
    EXPECT_EQ(after.inputUsbErrors, before.inputUsbErrors) << describe(number);

    // Each glitch no longer than the stall and one USB buffer; after it the loopback comes back
    // whole at the round trip it had before.
    const LoopbackCheck loopback = host_->loopback();
    const auto bound = static_cast<std::uint64_t>(kRate * double(kStall + kUsbBuffer) / 1e9);
    EXPECT_LE(loopback.longestGlitch(), bound) << describe(number);
    EXPECT_LE(loopback.wrongSamples(), kStalls * bound) << describe(number);
    // At 44.1 kHz a packet carries 5 or 6 frames, and the device cannot know which of the two a
    // packet that never came had: the silence in its place may be one frame off, once per stall.
    EXPECT_LE(std::llabs(loopback.delay() - roundTrip), kStalls) << describe(number);
    EXPECT_LE(loopback.delayChanges(), std::uint64_t(kStalls)) << describe(number);
    std::printf(
        "the longest %lld ms stall cost %llu samples (bound %llu), the round trip changed %llu times\n",
        static_cast<long long>(kStall / hv::kclock::kMillisecond),
        static_cast<unsigned long long>(loopback.longestGlitch()), static_cast<unsigned long long>(bound),
        static_cast<unsigned long long>(loopback.delayChanges()));
}

}  // namespace
}  // namespace asioe2e

namespace asioe2e {
namespace {

// A stall longer than all the input requests in flight (7 of 3 ms): the requests sent after it
// find their frames gone and come back empty; they are counted and the stream catches up, with
// one glitch no longer than the stall and a USB buffer.
TEST_F(EndToEnd, AStallLongerThanTheRequestsInFlightCostsItsLengthAndNoRestart) {
    int number = 0;
    ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
    constexpr double kRate = 44100;
    constexpr hv::kclock::Nanos kStall = 25 * hv::kclock::kMillisecond;
    constexpr hv::kclock::Nanos kUsbBuffer = 3 * hv::kclock::kMillisecond;
    ASSERT_EQ(host_->createAndStart(), ASE_OK);
    const auto samples = static_cast<std::uint64_t>(host_->bufferSize());
    ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() >= 8 * samples; }))
        << describe(number);
    const drvtest::EngineView before = drvtest::engineView(host().frameworkDevice(number));
    clock().stallDispatch(clock().now() + hv::kclock::kMillisecond, kStall);
    bool panicked = false;
    const std::uint64_t checked = host_->loopback().checkedSamples();
    EXPECT_TRUE(host_->pumpUntil([&] {
        panicked = panicked || drvtest::engineView(host().frameworkDevice(number)).panic;
        return host_->loopback().checkedSamples() >= checked + 32 * samples;
    })) << describe(number);
    const drvtest::EngineView after = drvtest::engineView(host().frameworkDevice(number));
    EXPECT_FALSE(panicked) << describe(number);
    EXPECT_EQ(host_->restarts(), 0) << describe(number);
    EXPECT_GT(after.inputUsbErrors, before.inputUsbErrors) << "the missed input slots are counted";
    const LoopbackCheck loopback = host_->loopback();
    const auto bound = static_cast<std::uint64_t>(kRate * double(kStall + kUsbBuffer) / 1e9);
    EXPECT_LE(loopback.longestGlitch(), bound) << describe(number);
    std::printf("a %lld ms stall cost %llu samples (bound %llu), the round trip changed %llu times\n",
                static_cast<long long>(kStall / hv::kclock::kMillisecond),
                static_cast<unsigned long long>(loopback.longestGlitch()),
                static_cast<unsigned long long>(bound),
                static_cast<unsigned long long>(loopback.delayChanges()));
}

}  // namespace
}  // namespace asioe2e
