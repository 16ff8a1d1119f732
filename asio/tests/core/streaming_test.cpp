// The streaming thread against a ring whose kernel side the test plays: the period exchange with
// its sample shifts and halves, late wakes, masks, periods before the start, the sample position,
// and a host that stops or resets the stream from inside a callback.
#include "driver_fixture.h"

#include <mmcss.h>

#include <hvaudio_protocol.h>

#include <atomic>
#include <thread>

namespace asiotest {
namespace {

using StreamingThread = DriverFixture;

// A distinct 24-bit value for each channel and frame of a period (negative ones included).
std::int32_t pattern(std::uint32_t period, std::uint32_t channel, std::uint32_t frame) {
    const std::int32_t raw =
        static_cast<std::int32_t>((period * 131 + channel * 4099 + frame * 7) & 0xFFFFFF);
    return raw >= 0x800000 ? raw - 0x1000000 : raw;  // sign-extended, as the kernel driver writes them
}

TEST_F(StreamingThread, InputsReachTheHostShiftedUpAndOutputsComeBackShiftedDown) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    // The host answers every period with outputs that show where the low byte and the sign go.
    const ULONG hostSamples[] = {0x7FFFFF00, 0x800000FF, 0x000001FF, 0xFFFFFFFF, 0x12345678, 0};
    // The sample of output c at frame f (wrapping, so every channel differs).
    auto hostSample = [&](LONG c, LONG f) {
        return static_cast<LONG>(hostSamples[(c + f) % 6] + (ULONG(c) << 8));
    };
    host_.onBufferSwitch = [&](LONG half) {
        for (LONG c = 0; c < 10; ++c)
            for (LONG f = 0; f < kFakeBufferSize; ++f) hostOutput(c, half)[f] = hostSample(c, f);
    };
    for (int round = 0; round < 3; ++round) {
        const std::uint32_t period = kernel_->completePeriod(
            [&](std::uint32_t c, std::uint32_t f) { return pattern(0, c, f) + round; });
        ASSERT_TRUE(kernel_->waitDelivered(period));
        const LONG half = static_cast<LONG>(period % 2);
        for (LONG c = 0; c < 10; ++c) {
            for (LONG f = 0; f < kFakeBufferSize; ++f) {
                ASSERT_EQ(hostInput(c, half)[f],
                          static_cast<LONG>(static_cast<ULONG>(pattern(0, c, f) + round) << 8))
                    << "period " << period << " channel " << c << " frame " << f;
                ASSERT_EQ(kernel_->output(period, c, f), hostSample(c, f) >> 8)
                    << "period " << period << " channel " << c << " frame " << f;
            }
        }
    }
    // The first period announced is period 2 (both counters start at 1): halves 0, 1, 0.
    const auto switches = host_.switches();
    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[0].half, 0);
    EXPECT_EQ(switches[1].half, 1);
    EXPECT_EQ(switches[2].half, 0);
    EXPECT_NE(switches[0].threadId, GetCurrentThreadId());
    // Extremes of the shift: a full-scale ring sample and the host's most negative one.
    EXPECT_EQ(static_cast<LONG>(static_cast<ULONG>(0x7FFFFF) << 8), 0x7FFFFF00);
    EXPECT_EQ(static_cast<LONG>(0x800000FF) >> 8, -0x800000);
}

TEST_F(StreamingThread, ALateThreadProcessesEveryWaitingPeriodInOrder) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    std::vector<LONG> firstInputs;
    std::mutex lock;
    host_.onBufferSwitch = [&](LONG half) {
        std::lock_guard guard(lock);
        firstInputs.push_back(hostInput(0, half)[0]);
    };
    // Three periods complete before the thread is woken once.
    std::uint32_t last = 0;
    for (int i = 0; i < 3; ++i)
        last = kernel_->completeQuietly([&](std::uint32_t c, std::uint32_t) { return c == 0 ? 100 + i : 0; });
    kernel_->wake();
    ASSERT_TRUE(kernel_->waitDelivered(last));
    const auto switches = host_.switches();
    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[0].half, 0);
    EXPECT_EQ(switches[1].half, 1);
    EXPECT_EQ(switches[2].half, 0);
    std::lock_guard guard(lock);
    EXPECT_EQ(firstInputs, (std::vector<LONG>{100 << 8, 101 << 8, 102 << 8}));
}

TEST_F(StreamingThread, ARunawayInputCounterCannotHoldTheThread) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    // A counter far ahead (a damaged ring): each wake takes at most one ring's worth of periods,
    // and a stop still ends the thread at once.
    std::atomic_ref<std::uint32_t>(driver_->ring()->inputPeriods).store(1u << 30);
    kernel_->wake();
    ASSERT_TRUE(KernelSide::waitFor([&] { return host_.switches().size() >= 4; }));
    EXPECT_EQ(driver_->stop(), ASE_OK);
    EXPECT_LE(host_.switches().size(), 8u);
}

// The kernel driver takes the period the host is still working on in its place (the host was
// late): the thread does not count it again when the host is done, or the next period would count
// as delivered unseen and every later one go into the output a slot ahead of its place.
TEST_F(StreamingThread, APeriodTakenInTheHostsPlaceMeanwhileIsNotCountedTwice) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    std::atomic<int> calls{0};
    host_.onBufferSwitch = [&](LONG) {
        if (calls.fetch_add(1) == 0) kernel_->takeInClientsPlace(1);
    };
    const std::uint32_t taken = kernel_->completePeriod();
    ASSERT_TRUE(KernelSide::waitFor([&] { return calls.load() == 1; }));
    const std::uint32_t next = kernel_->completePeriod();
    ASSERT_TRUE(KernelSide::waitFor([&] { return calls.load() == 2; }))
        << "period " << next << " was passed over";
    ASSERT_TRUE(kernel_->waitDelivered(next));
    EXPECT_EQ(kernel_->outputPeriods(), next);
    const auto switches = host_.switches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].half, static_cast<LONG>(taken % 2));
    EXPECT_EQ(switches[1].half, static_cast<LONG>(next % 2));
}

TEST_F(StreamingThread, MaskedOffChannelsAreNeitherReadNorWritten) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASIOBufferInfo infos[2] = {{ASIOTrue, 4, {}}, {ASIOFalse, 6, {}}};
    ASSERT_EQ(driver_->createBuffers(infos, 2, kFakeBufferSize, host_.callbacks()), ASE_OK);
    ASSERT_EQ(driver_->start(), ASE_OK);
    KernelSide kernel(driver_->ring(), driver_->periodEvent());
    kernel.resetCounters();
    // Outputs the host does not deliver keep what the slot held (the kernel driver plays silence
    // for them from the mask).
    for (std::uint32_t c = 0; c < 10; ++c)
        for (std::uint32_t f = 0; f < kFakeBufferSize; ++f) kernel.setOutput(2, c, f, 0x5A5A);
    host_.onBufferSwitch = [&](LONG half) {
        for (LONG f = 0; f < kFakeBufferSize; ++f)
            static_cast<LONG*>(infos[1].buffers[half])[f] = 0x300 + (f << 8);
    };
    const std::uint32_t period =
        kernel.completePeriod([](std::uint32_t c, std::uint32_t f) { return c * 1000 + f; });
    ASSERT_TRUE(kernel.waitDelivered(period));
    const LONG* input = static_cast<LONG*>(infos[0].buffers[0]);
    for (std::uint32_t f = 0; f < kFakeBufferSize; ++f) {
        ASSERT_EQ(input[f], static_cast<LONG>((4000 + f) << 8));
        for (std::uint32_t c = 0; c < 10; ++c)
            ASSERT_EQ(kernel.output(period, c, f), c == 6 ? static_cast<std::int32_t>(3 + f) : 0x5A5A) << c;
    }
}

TEST_F(StreamingThread, APeriodBeforeTheStartIsPassedOverButCounted) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASSERT_EQ(createAllBuffers(), ASE_OK);
    // The mapping is held, so the thread runs but the driver is not started yet.
    control_->hold(IOCTL_HVAUDIO_MAP_CLIENT_BUFFER);
    ASIOError started = ASE_HWMalfunction;
    std::thread starter([&] { started = driver_->start(); });
    ASSERT_TRUE(KernelSide::waitFor([&] { return control_->log().heldCount == 1; }));
    KernelSide kernel(driver_->ring(), driver_->periodEvent());
    kernel.resetCounters();
    const std::uint32_t early = kernel.completePeriod();
    ASSERT_TRUE(kernel.waitDelivered(early));
    EXPECT_TRUE(host_.switches().empty()) << "no callback before the start";

    control_->releaseHeld();
    starter.join();
    ASSERT_EQ(started, ASE_OK);
    const std::uint32_t next = kernel.completePeriod();
    ASSERT_TRUE(kernel.waitDelivered(next));
    const auto switches = host_.switches();
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].half, static_cast<LONG>(next % 2));
}

// The sample position the host reads in its callback, and the one the time information carries.
class SamplePosition : public DriverFixture, public testing::WithParamInterface<bool> {
protected:
    // The position the host reads in each callback goes into `positions`.
    void recordPositions(std::vector<ULONGLONG>& positions) {
        host_.onBufferSwitch = [this, &positions](LONG) {
            ASIOSamples position{};
            ASIOTimeStamp stamp{};
            ASSERT_EQ(driver_->getSamplePosition(&position, &stamp), ASE_OK);
            positions.push_back(asioValue(position));
        };
    }
    std::size_t resyncs() {
        std::size_t n = 0;
        for (const auto& request : host_.requests()) n += request.selector == kAsioResyncRequest;
        return n;
    }
};

TEST_P(SamplePosition, AdvancesABufferPerPeriod) {
    const bool timeInfo = GetParam();
    host_.timeInfo = timeInfo;
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    std::vector<ULONGLONG> asked;
    std::vector<ULONGLONG> stamps;
    host_.onBufferSwitch = [&](LONG) {
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        ASSERT_EQ(driver_->getSamplePosition(&position, &stamp), ASE_OK);
        asked.push_back(asioValue(position));
        stamps.push_back(asioValue(stamp));
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(kernel_->waitDelivered(kernel_->completePeriod()));
    EXPECT_EQ(asked, (std::vector<ULONGLONG>{0, 256, 512}));
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_NE(stamps[0], 0u) << "the system time in nanoseconds";
    EXPECT_EQ(stamps[0] % 1'000'000, 0u) << "from a millisecond timer";
    EXPECT_LE(stamps[0], stamps[2]);
    const auto switches = host_.switches();
    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[0].timeInfo, timeInfo);
    if (timeInfo) {
        EXPECT_EQ(switches[2].position, 512u);
    }
}

// Periods the host never saw were still clocked by the device: the position counts them, and a
// host that takes resync requests is asked to resynchronise, once for each gap.
TEST_P(SamplePosition, CountsThePeriodsTheHostMissed) {
    const bool timeInfo = GetParam();
    host_.timeInfo = timeInfo;
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    std::vector<ULONGLONG> positions;
    recordPositions(positions);
    ASSERT_TRUE(kernel_->waitDelivered(kernel_->completePeriod()));  // period 2

    // The kernel driver takes two periods in the late host's place.
    kernel_->completeQuietly();
    kernel_->completeQuietly();
    kernel_->takeInClientsPlace(2);
    std::uint32_t period = kernel_->completePeriod();  // period 5
    ASSERT_TRUE(kernel_->waitDelivered(period));
    EXPECT_EQ(resyncs(), 1u);

    // More periods than the ring has slots complete while the thread sleeps: the oldest are
    // overwritten and passed over, the rest reach the host in order.
    const std::uint32_t slots = sharedBufferPeriodSlots(kFakeBufferSize);
    for (std::uint32_t i = 0; i < slots + 2; ++i) period = kernel_->completeQuietly();
    kernel_->wake();
    ASSERT_TRUE(kernel_->waitDelivered(period));
    EXPECT_EQ(resyncs(), 2u);

    std::vector<ULONGLONG> expected = {0, 3 * 256};
    for (std::uint32_t i = 0; i < slots; ++i) expected.push_back((6 + i) * 256);
    EXPECT_EQ(positions, expected);
    const auto switches = host_.switches();
    ASSERT_EQ(switches.size(), expected.size());
    EXPECT_EQ(switches[1].half, 1) << "period 5";
    if (timeInfo) {
        EXPECT_EQ(switches.back().position, expected.back());
    }
}

// A thread that first wakes after the kernel driver has taken periods in its place (the start
// took longer than a period) starts the position at 0 all the same: those periods belong to the
// start-up, not to the host's stream. A period missed after the first buffer switch counts.
TEST_P(SamplePosition, StartsAtZeroWhenTheFirstWakeComesLate) {
    host_.timeInfo = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    std::vector<ULONGLONG> positions;
    recordPositions(positions);
    for (const std::uint32_t late : {3u, 1u}) {
        for (std::uint32_t i = 0; i < late; ++i) kernel_->completeQuietly();
        kernel_->takeInClientsPlace(late);
        ASSERT_TRUE(kernel_->waitDelivered(kernel_->completePeriod()));
    }
    EXPECT_EQ(positions, (std::vector<ULONGLONG>{0, 2 * 256}));
    EXPECT_EQ(resyncs(), 1u) << "only the gap in the stream";
    const auto switches = host_.switches();
    ASSERT_EQ(switches.size(), 2u);
    if (GetParam()) {
        EXPECT_EQ(switches[0].position, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SamplePosition, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "TimeInfoHost" : "PositionAskingHost";
                         });

TEST_F(StreamingThread, AHostCanStopInsideBufferSwitchAndStartAgain) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    std::atomic<ASIOError> stopped{ASE_HWMalfunction};
    host_.onBufferSwitch = [&](LONG) {
        if (stopped.load() == ASE_HWMalfunction) stopped = driver_->stop();
    };
    const std::uint32_t period = kernel_->completePeriod();
    ASSERT_TRUE(KernelSide::waitFor([&] { return stopped.load() != ASE_HWMalfunction; }));
    EXPECT_EQ(stopped.load(), ASE_OK);
    EXPECT_FALSE(driver_->isStarted());
    EXPECT_EQ(control_->log().mappedSize, 0u) << "unmapped from the callback";
    // The stopped period is not delivered: the ring belongs to the host again.
    EXPECT_EQ(kernel_->outputPeriods(), period - 1);

    // The host starts again from its own thread; the old thread has ended.
    ASSERT_EQ(driver_->start(), ASE_OK);
    kernel_->resetCounters();
    ASSERT_TRUE(kernel_->waitDelivered(kernel_->completePeriod()));
    EXPECT_EQ(host_.switches().size(), 2u);
}

TEST_F(StreamingThread, AHostCanRunTheResetCycleInsideTheRequest) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    // Some hosts answer the reset request at once, on the driver's thread.
    std::atomic<int> cycles{0};
    std::atomic<ASIOError> restarted{ASE_HWMalfunction};
    host_.onRequest = [&](LONG selector) {
        if (selector != kAsioResetRequest) return;
        LONG minimum, maximum, preferred, granularity;
        driver_->stop();
        driver_->disposeBuffers();
        driver_->getBufferSize(&minimum, &maximum, &preferred, &granularity);
        if (createAllBuffers(preferred) != ASE_OK) return;
        restarted = driver_->start();
        ++cycles;
    };
    // Another program sets a process buffer of 128: a buffer-size change.
    const BufferConfig config{kCustomBufferPreset, 128, 3};
    ASSERT_TRUE(sendToDevice(IOCTL_HVAUDIO_SET_BUFFER_CONFIG, &config, sizeof config));
    SetEvent(driver_->notificationEvent());  // as the kernel driver signals it
    ASSERT_TRUE(KernelSide::waitFor([&] { return cycles.load() == 1; }));
    EXPECT_EQ(restarted.load(), ASE_OK);
    EXPECT_TRUE(driver_->isStarted());
    EXPECT_EQ(control_->log().mappedSize, 40u + 4 * 8 * 128 * 20);

    // The new ring streams on the new thread.
    KernelSide kernel(driver_->ring(), driver_->periodEvent());
    kernel.resetCounters();
    ASSERT_TRUE(kernel.waitDelivered(kernel.completePeriod()));
    EXPECT_EQ(host_.switches().size(), 1u);
}

TEST_F(StreamingThread, NotificationsReachTheHostAsItCanTakeThem) {
    // Which request a buffer-size change (code 2) or a rate change (code 255) becomes.
    const struct {
        const char* what;
        bool rateChange;
        bool dialogOpen;
        std::set<LONG> supported;
        std::vector<LONG> requests;
    } cases[] = {
        {"buffer, dialog closed",
         false,
         false,
         {kAsioResetRequest, kAsioBufferSizeChange},
         {kAsioResetRequest}},
        {"buffer, dialog open",
         false,
         true,
         {kAsioResetRequest, kAsioBufferSizeChange},
         {kAsioBufferSizeChange}},
        {"buffer, dialog open, reset only", false, true, {kAsioResetRequest}, {kAsioResetRequest}},
        {"buffer, dialog closed, resize only",
         false,
         false,
         {kAsioBufferSizeChange},
         {kAsioBufferSizeChange}},
        {"buffer, neither", false, false, {}, {}},
        {"rate", true, false, {kAsioResetRequest, kAsioBufferSizeChange}, {kAsioResetRequest}},
    };
    ASSERT_NO_FATAL_FAILURE(initDriver());
    std::uint32_t rate = 48000, size = 256;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host;
        host.supported = c.supported;
        ASSERT_EQ(driver_->createBuffers(infos_, 0, static_cast<LONG>(size), host.callbacks()), ASE_OK);
        driver_->setDialogOpen(c.dialogOpen);
        if (c.rateChange) {
            rate = rate == 48000 ? 96000 : 48000;
            ASSERT_TRUE(sendToDevice(IOCTL_HVAUDIO_SET_SAMPLE_RATE, &rate, sizeof rate));
        } else {
            size = size == 256 ? 128 : 256;
            const BufferConfig config{kCustomBufferPreset, size, 3};
            ASSERT_TRUE(sendToDevice(IOCTL_HVAUDIO_SET_BUFFER_CONFIG, &config, sizeof config));
        }
        driver_->handleDeviceNotification();
        std::vector<LONG> requests;
        for (const auto& r : host.requests()) requests.push_back(r.selector);
        EXPECT_EQ(requests, c.requests);
        if (c.rateChange)
            EXPECT_EQ(host.rateChanges(), std::vector<double>{double(rate)});
        else
            EXPECT_TRUE(host.rateChanges().empty());
        for (const auto& r : host.requests())
            if (r.selector == kAsioBufferSizeChange) {
                EXPECT_EQ(r.value, static_cast<LONG>(size)) << "the new size";
            }
        LONG minimum, maximum, preferred, granularity;
        ASSERT_EQ(driver_->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        EXPECT_EQ(preferred, static_cast<LONG>(size)) << "settings read again";
        driver_->handleDeviceNotification();
        EXPECT_EQ(host.requests().size(), c.requests.size()) << "the code was read and cleared";
    }
}

TEST_F(StreamingThread, AChangeReadWhileTheDialogWasOpenStaysABufferSizeChangeWhenItClosesMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASSERT_EQ(driver_->createBuffers(infos_, 0, kFakeBufferSize, host_.callbacks()), ASE_OK);
    driver_->setDialogOpen(true);
    std::uint32_t rate = 96000;
    ASSERT_TRUE(sendToDevice(IOCTL_HVAUDIO_SET_SAMPLE_RATE, &rate, sizeof rate));
    // The dialog closes between the code being read and the buffer change being announced.
    host_.onRateChange = [&](double) { driver_->setDialogOpen(false); };
    driver_->handleDeviceNotification();
    ASSERT_EQ(host_.requests().size(), 1u);
    EXPECT_EQ(host_.requests()[0].selector, kAsioBufferSizeChange)
        << "never a reset for a change made in the dialog";
}

TEST_F(StreamingThread, AReplugAllowsStreamingAgainAfterTheResetCycle) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    ASSERT_TRUE(kernel_->waitDelivered(kernel_->completePeriod()));

    // The device goes: the host hears nothing, the stream just stops.
    control_.reset();
    ASSERT_TRUE(machine_.unplug(number_));
    EXPECT_FALSE(driver_->device().isConnected());
    EXPECT_TRUE(host_.requests().empty());

    // It comes back: the host is asked to reset and does the cycle on its own thread.
    ASSERT_NO_FATAL_FAILURE(plug());
    ASSERT_TRUE(driver_->device().isConnected());
    ASSERT_EQ(host_.requests().size(), 1u);
    EXPECT_EQ(host_.requests()[0].selector, kAsioResetRequest);
    EXPECT_EQ(driver_->stop(), ASE_OK);
    EXPECT_EQ(driver_->disposeBuffers(), ASE_OK);
    ASSERT_EQ(createAllBuffers(), ASE_OK);
    ASSERT_EQ(driver_->start(), ASE_OK) << "the ring is mapped on the new handle";
    EXPECT_EQ(control_->log().registeredClients, 1u);
    EXPECT_EQ(control_->log().mappedSize, 81960u);
    KernelSide kernel(driver_->ring(), driver_->periodEvent());
    kernel.resetCounters();
    ASSERT_TRUE(kernel.waitDelivered(kernel.completePeriod()));
    EXPECT_EQ(host_.switches().size(), 2u);
}

}  // namespace
}  // namespace asiotest
