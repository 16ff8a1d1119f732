// The driver object's operations that need no streaming, against the driver host with the
// device access layer's test driver (48000 Hz, process buffer 256, latencies 296 in, 276 out).
#include "driver_fixture.h"

#include <hvaudio_protocol.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace asiotest {
namespace {

using DriverOperations = DriverFixture;

// The 'x' filler shows what the driver wrote: the std::string stops at the first zero. An empty
// result therefore means the driver wrote an empty message.
std::string errorText(DriverCore& driver) {
    char text[124];
    std::memset(text, 'x', sizeof text);
    driver.getErrorMessage(text);
    return text;
}

TEST_F(DriverOperations, InitWithoutADeviceFailsUntilOneIsPlugged) {
    // The driver is created before anything is plugged, so its first init finds no device.
    driver_ = std::make_unique<DriverCore>();
    EXPECT_EQ(driver_->init(), ASIOFalse);
    EXPECT_EQ(errorText(*driver_), "Device not connected.");
    LONG in = 0, out = 0;
    EXPECT_EQ(driver_->getChannels(&in, &out), ASE_NotPresent);

    // The failed init left discovery running: the arrival opens the device, and the next init
    // registers with it.
    ASSERT_NO_FATAL_FAILURE(plug());
    ASSERT_TRUE(driver_->device().isConnected());
    // Opening the device on arrival does not register a client; only an init does.
    EXPECT_EQ(control_->log().registeredClients, 0u);
    EXPECT_EQ(driver_->init(), ASIOTrue);
    EXPECT_EQ(control_->log().registeredClients, 1u);
    EXPECT_EQ(driver_->init(), ASIOTrue) << "a second init";
    EXPECT_EQ(control_->log().registeredClients, 1u) << "registers once";
}

TEST_F(DriverOperations, InitFailsWhenTheRegistrationIsRefused) {
    ASSERT_NO_FATAL_FAILURE(plug());
    // refuse makes the test driver answer this control code with the given status until normal
    // restores it.
    control_->refuse(IOCTL_HVAUDIO_REGISTER_CLIENT, kStatusUnsuccessful);
    driver_ = std::make_unique<DriverCore>();
    EXPECT_EQ(driver_->init(), ASIOFalse);
    // A refused registration sets no text of its own; the message is left empty rather than
    // claiming the device is missing.
    EXPECT_EQ(errorText(*driver_), "") << "no new text";
    control_->normal(IOCTL_HVAUDIO_REGISTER_CLIENT);
    EXPECT_EQ(driver_->init(), ASIOTrue);
}

// A driver host without room for a request refuses it for a while: the device is there, and the
// host is told that the driver is busy, never that nothing is connected.
constexpr char kDriverBusy[] = "The driver is busy. Please try again in a moment.";
constexpr char kDriverFailed[] =
    "The driver could not get the resources it needs. Please reconnect the device or restart the computer.";

TEST_F(DriverOperations, InitOnABusyDriverSaysSoAndSucceedsOnceThereIsRoom) {
    device_.busyCode = IOCTL_HVAUDIO_GET_CHANNEL_COUNTS;
    // The channel-count request is answered as busy for as many checks as one init makes. The
    // first init therefore gives up with the busy text, and the second gets through.
    device_.busyCount = HV::HWA2::AudioDevice::kBusyChecks;
    ASSERT_NO_FATAL_FAILURE(plug());
    driver_ = std::make_unique<DriverCore>();
    EXPECT_EQ(driver_->init(), ASIOFalse);
    EXPECT_EQ(errorText(*driver_), kDriverBusy);
    EXPECT_TRUE(driver_->device().isBusy());
    EXPECT_EQ(driver_->init(), ASIOTrue) << "the next init checks the interface again";
    EXPECT_EQ(control_->log().registeredClients, 1u);
}

// Each step that meets a busy driver says so, with ASE_HWMalfunction where it returns an ASIO
// error: a host keeps its set-up for it and shows the text, where ASE_NoMemory would have it give up
// buffers that were never the matter. The same step goes through once there is room. A kernel
// driver short of its own resources is no busy one: the step says it failed.
TEST_F(DriverOperations, AStepRefusedForWantOfRoomSaysTheDriverIsBusyAndOneShortOfResourcesThatItFailed) {
    // init returns an ASIOBool, so the step turns success into ASE_OK and failure into
    // ASE_NotPresent. That lets all three cases be compared the same way.
    constexpr ASIOError kInitFailed = ASE_NotPresent;
    const struct Case {
        const char* what;
        std::uint32_t code;
        bool initFirst;
        std::function<ASIOError()> step;
        ASIOError refused;
    } cases[] = {
        {"the registration at init", IOCTL_HVAUDIO_REGISTER_CLIENT, false,
         [&] { return driver_->init() == ASIOTrue ? ASE_OK : kInitFailed; }, kInitFailed},
        // To the rate it is not at: each round leaves the device at the one it set.
        {"a rate change", IOCTL_HVAUDIO_SET_SAMPLE_RATE, true,
         [&] {
             ASIOSampleRate now = 0;
             driver_->getSampleRate(&now);
             // The step always asks for the other rate, because a request for the current rate is
             // never sent (see SampleRates). A fresh driver at 48000 asks for 44100. The refused
             // round leaves 48000, the normal round sets 44100, and the next case's driver then
             // asks for 48000.
             return driver_->setSampleRate(now == 44100 ? 48000 : 44100);
         },
         ASE_HWMalfunction},
        {"the mapping at start", IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, true,
         [&] { return createAllBuffers() == ASE_OK ? driver_->start() : ASE_InvalidParameter; },
         ASE_HWMalfunction},
    };
    const struct Refusal {
        std::uint32_t status;
        const char* text;
    } refusals[] = {{fakevelmo::kRefusedForRoom, kDriverBusy},
                    {fakevelmo::kRefusedForResources, kDriverFailed}};
    ASSERT_NO_FATAL_FAILURE(plug());
    for (const Refusal& refusal : refusals) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(refusal.text);
            // Each case gets a new driver, so the error text and state of one case do not carry
            // into the next, while the plugged device stays.
            driver_ = std::make_unique<DriverCore>();
            if (c.initFirst) {
                ASSERT_EQ(driver_->init(), ASIOTrue);
            }
            control_->refuse(c.code, static_cast<std::int32_t>(refusal.status));
            EXPECT_EQ(c.step(), c.refused);
            EXPECT_EQ(errorText(*driver_), refusal.text);
            control_->normal(c.code);
            // With the code back to normal the same step must succeed, which shows the refusal
            // left nothing behind.
            EXPECT_EQ(c.step(), ASE_OK);
        }
    }
}

TEST_F(DriverOperations, EveryOperationWantsInitFirst) {
    driver_ = std::make_unique<DriverCore>();
    LONG a = 0, b = 0, c = 0, d = 0;
    double rate = 0;
    ASIOClockSource clock{};
    // count is 1 so that getClockSources can only fail for the missing init, not for the count.
    LONG count = 1;
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    ASIOChannelInfo info{};
    EXPECT_EQ(driver_->getChannels(&a, &b), ASE_NotPresent);
    EXPECT_EQ(driver_->getLatencies(&a, &b), ASE_NotPresent);
    EXPECT_EQ(driver_->getBufferSize(&a, &b, &c, &d), ASE_NotPresent);
    EXPECT_EQ(driver_->canSampleRate(48000), ASE_NotPresent);
    EXPECT_EQ(driver_->getSampleRate(&rate), ASE_NotPresent);
    EXPECT_EQ(driver_->setSampleRate(48000), ASE_NotPresent);
    EXPECT_EQ(driver_->getClockSources(&clock, &count), ASE_NotPresent);
    EXPECT_EQ(driver_->setClockSource(0), ASE_NotPresent);
    EXPECT_EQ(driver_->getSamplePosition(&position, &stamp), ASE_NotPresent);
    EXPECT_EQ(driver_->getChannelInfo(&info), ASE_NotPresent);
    EXPECT_EQ(createAllBuffers(), ASE_NotPresent);
    EXPECT_EQ(driver_->start(), ASE_NotPresent);
    // stop and disposeBuffers succeed without init, since there is nothing to stop or free.
    EXPECT_EQ(driver_->stop(), ASE_OK);
    EXPECT_EQ(driver_->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver_->outputReady(), ASE_NotPresent);
}

TEST_F(DriverOperations, IdentityChannelsLatenciesAndBufferSize) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    char name[32];
    std::memset(name, 'x', sizeof name);
    driver_->getDriverName(name);
    EXPECT_STREQ(name, "Korvane Velmo");
    EXPECT_EQ(driver_->getDriverVersion(), 0x40200);

    LONG in = 0, out = 0;
    ASSERT_EQ(driver_->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 10);
    EXPECT_EQ(out, 10);

    ASSERT_EQ(driver_->getLatencies(&in, &out), ASE_OK);
    // With kFakeBufferSize at 256, the input latency is 256 + 40 = 296. The output is 256 + 20 +
    // 256 = 532, the device's 276 plus one buffer.
    EXPECT_EQ(in, kFakeBufferSize + 40) << "the device's input latency";
    EXPECT_EQ(out, kFakeBufferSize + 20 + kFakeBufferSize) << "the device's output latency and one buffer";

    LONG minimum = 0, maximum = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(driver_->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, kFakeBufferSize);
    EXPECT_EQ(maximum, kFakeBufferSize);
    EXPECT_EQ(preferred, kFakeBufferSize);
    // Only one size is offered: minimum, maximum and preferred are all 256, and the granularity is
    // 0.
    EXPECT_EQ(granularity, 0);

    EXPECT_EQ(driver_->getChannels(nullptr, &out), ASE_InvalidParameter);
    EXPECT_EQ(driver_->getBufferSize(&minimum, nullptr, &preferred, &granularity), ASE_InvalidParameter);
}

TEST_F(DriverOperations, ChannelInfoNamesEveryChannelAndRefusesOthers) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    const char* const names[10] = {"Main Left",  "Main Right", "Ch A left",  "Ch A right", "Ch B left",
                                   "Ch B right", "Ch C left",  "Ch C right", "Ch D left",  "Ch D right"};
    for (ASIOBool input : {ASIOTrue, ASIOFalse}) {
        for (LONG c = 0; c < 10; ++c) {
            // isActive and channelGroup start at other values, so the checks show the driver
            // overwrites them.
            ASIOChannelInfo info{c, input, ASIOTrue, -1, 0, {}};
            ASSERT_EQ(driver_->getChannelInfo(&info), ASE_OK);
            EXPECT_STREQ(info.name, names[c]);
            EXPECT_EQ(info.isActive, ASIOFalse) << "no buffers yet";
            EXPECT_EQ(info.channelGroup, 0);
            EXPECT_EQ(info.type, ASIOSTInt32LSB);
        }
    }
    // 10 is one past the last channel; -1 and the most negative LONG test negative indexes.
    for (LONG channel : {LONG{10}, LONG{-1}, std::numeric_limits<LONG>::min()}) {
        ASIOChannelInfo info{channel, ASIOTrue, 0, 0, 0, {}};
        EXPECT_EQ(driver_->getChannelInfo(&info), ASE_InvalidParameter) << channel;
    }
    EXPECT_EQ(driver_->getChannelInfo(nullptr), ASE_InvalidParameter);

    // Once buffers exist, exactly the channels asked for are active.
    ASIOBufferInfo asked[2] = {{ASIOTrue, 3, {}}, {ASIOFalse, 7, {}}};
    ASSERT_EQ(driver_->createBuffers(asked, 2, kFakeBufferSize, host_.callbacks()), ASE_OK);
    for (ASIOBool input : {ASIOTrue, ASIOFalse}) {
        for (LONG c = 0; c < 10; ++c) {
            ASIOChannelInfo info{c, input, 0, 0, 0, {}};
            ASSERT_EQ(driver_->getChannelInfo(&info), ASE_OK);
            EXPECT_EQ(info.isActive, (input && c == 3) || (!input && c == 7) ? ASIOTrue : ASIOFalse)
                << (input ? "input " : "output ") << c;
        }
    }
}

TEST_F(DriverOperations, SampleRates) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    const struct {
        double rate;
        ASIOError can;
    } rates[] = {{44100, ASE_OK},       {48000, ASE_OK},       {88200, ASE_OK},
                 {96000, ASE_OK},       {48000.9, ASE_OK},  // the rate counts as its integer part
                 {22050, ASE_NoClock},  {192000, ASE_NoClock}, {0, ASE_NoClock},
                 {-48000, ASE_NoClock}, {1e300, ASE_NoClock},  {std::nan(""), ASE_NoClock}};
    for (const auto& r : rates) EXPECT_EQ(driver_->canSampleRate(r.rate), r.can) << r.rate;

    double rate = 0;
    ASSERT_EQ(driver_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000);
    // The rate is one canSampleRate refuses, so setting it fails with ASE_InvalidParameter.
    EXPECT_EQ(driver_->setSampleRate(22050), ASE_InvalidParameter);

    // The current rate needs no request: a driver that would refuse one is not asked.
    control_->refuse(IOCTL_HVAUDIO_SET_SAMPLE_RATE, kStatusUnsuccessful);
    EXPECT_EQ(driver_->setSampleRate(48000), ASE_OK);
    // A refused rate request is reported as ASE_HWMalfunction.
    EXPECT_EQ(driver_->setSampleRate(96000), ASE_HWMalfunction);
    control_->normal(IOCTL_HVAUDIO_SET_SAMPLE_RATE);
    EXPECT_EQ(driver_->setSampleRate(96000), ASE_OK);
    ASSERT_EQ(driver_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000);
}

TEST_F(DriverOperations, OneInternalClockSource) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASIOClockSource clocks[4];
    // The 0x55 filler shows which fields the driver wrote.
    std::memset(clocks, 0x55, sizeof clocks);
    // There is room for four sources; the driver reports one.
    LONG count = 4;
    ASSERT_EQ(driver_->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clocks[0].index, 0);
    EXPECT_EQ(clocks[0].associatedChannel, -1);
    EXPECT_EQ(clocks[0].associatedGroup, -1);
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_STREQ(clocks[0].name, "Internal");
    count = 0;
    // A count below 1 leaves no room for the one source and is refused.
    EXPECT_EQ(driver_->getClockSources(clocks, &count), ASE_InvalidParameter);
    count = -3;
    EXPECT_EQ(driver_->getClockSources(clocks, &count), ASE_InvalidParameter);
    EXPECT_EQ(driver_->setClockSource(0), ASE_OK);
    EXPECT_EQ(driver_->setClockSource(1), ASE_InvalidParameter);
    EXPECT_EQ(driver_->setClockSource(-1), ASE_InvalidParameter);
}

TEST_F(DriverOperations, FutureAnswersOnlyTheTimeInfoQuestion) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    EXPECT_EQ(driver_->future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
    EXPECT_EQ(driver_->future(kAsioCanTimeCode, nullptr), ASE_NotPresent);
    EXPECT_EQ(driver_->future(kAsioCanInputMonitor, nullptr), ASE_NotPresent);
    EXPECT_EQ(driver_->future(0, nullptr), ASE_NotPresent);
}

TEST_F(DriverOperations, CreateBuffersRefusesWhatTheDeviceCannotStream) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASIOBufferInfo one[1] = {{ASIOTrue, 0, {}}};
    // Only the size getBufferSize gives (256) is accepted; 128 is refused.
    EXPECT_EQ(driver_->createBuffers(one, 1, kFakeBufferSize / 2, host_.callbacks()), ASE_InvalidParameter)
        << "another size than getBufferSize's";
    EXPECT_EQ(driver_->createBuffers(one, 1, kFakeBufferSize, nullptr), ASE_InvalidParameter)
        << "no callbacks";
    EXPECT_EQ(driver_->createBuffers(nullptr, 1, kFakeBufferSize, host_.callbacks()), ASE_InvalidParameter);
    EXPECT_EQ(driver_->createBuffers(one, -1, kFakeBufferSize, host_.callbacks()), ASE_InvalidParameter);
    // Channel 10 and negative channels lie outside 0-9 in either direction. Each bad entry follows
    // a valid one, so the whole array must be checked.
    for (const ASIOBufferInfo bad : {ASIOBufferInfo{ASIOTrue, 10, {}}, ASIOBufferInfo{ASIOFalse, 10, {}},
                                     ASIOBufferInfo{ASIOTrue, -1, {}}, ASIOBufferInfo{ASIOFalse, -5, {}}}) {
        ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {}}, bad};
        EXPECT_EQ(driver_->createBuffers(infos, 2, kFakeBufferSize, host_.callbacks()), ASE_InvalidParameter)
            << (bad.isInput ? "input " : "output ") << bad.channelNum;
    }
    // The refused calls created nothing, so start has no buffers.
    EXPECT_EQ(driver_->start(), ASE_NotPresent) << "no buffers";
}

TEST_F(DriverOperations, BuffersFollowTheHostLayoutInOneBlock) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASSERT_EQ(createAllBuffers(), ASE_OK);
    // Block k of 256 samples starts at k × 256: inputs 0-9 and 20-29, outputs 10-19 and 30-39.
    const LONG* base = hostInput(0, 0);
    for (LONG c = 0; c < 10; ++c) {
        EXPECT_EQ(hostInput(c, 0) - base, c * kFakeBufferSize);
        EXPECT_EQ(hostInput(c, 1) - base, (c + 20) * kFakeBufferSize);
        EXPECT_EQ(hostOutput(c, 0) - base, (c + 10) * kFakeBufferSize);
        EXPECT_EQ(hostOutput(c, 1) - base, (c + 30) * kFakeBufferSize);
    }
    const SharedBufferHeader* ring = driver_->ring();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->totalSize, 81960u) << "40 + 16 × 256 × 20";
    EXPECT_EQ(ring->bufferSize, 256u);
    EXPECT_EQ(ring->numInputs, 10u);
    EXPECT_EQ(ring->numOutputs, 10u);
    // One bit per channel: 0x3FF has the low ten bits set, for channels 0-9.
    EXPECT_EQ(ring->inputMask, 0x3FFu);
    EXPECT_EQ(ring->outputMask, 0x3FFu);
    EXPECT_EQ(ring->reserved0, 0u);
    EXPECT_EQ(ring->reserved1, 0u);

    // The same shape again reuses the ring and starts it over.
    SharedBufferHeader* first = driver_->ring();
    // A non-zero period count shows that creating buffers again resets the ring.
    first->inputPeriods = 7;
    ASIOBufferInfo two[2] = {{ASIOTrue, 1, {}}, {ASIOFalse, 2, {}}};
    ASSERT_EQ(driver_->createBuffers(two, 2, kFakeBufferSize, host_.callbacks()), ASE_OK);
    EXPECT_EQ(driver_->ring(), first);
    EXPECT_EQ(first->totalSize, 81960u);
    // The masks follow the channels asked for: input 1 gives bit 1 (0x2) and output 2 gives bit 2
    // (0x4). totalSize stays the same because the ring is sized for all channels.
    EXPECT_EQ(first->inputMask, 0x2u);
    EXPECT_EQ(first->outputMask, 0x4u);
    EXPECT_EQ(first->inputPeriods, 0u);
}

TEST_F(DriverOperations, CreateBuffersAsksWhatTheHostSupports) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    const struct {
        // Each row sets what the fake host supports and whether it gives time info. It then gives
        // the support bits and engine version the driver is expected to record.
        std::set<LONG> supported;
        bool timeInfo;
        ULONG bits;
        LONG engineVersion;
    } hosts[] = {
        {{}, false, 0, -1},
        {{kAsioEngineVersion}, true, DriverCore::kSupportsTimeInfo, 2},
        {{kAsioResetRequest}, false, DriverCore::kSupportsResetRequest, -1},
        {{kAsioResetRequest, kAsioBufferSizeChange, kAsioResyncRequest, kAsioLatenciesChanged},
         true,
         DriverCore::kSupportsTimeInfo | DriverCore::kSupportsResetRequest |
             DriverCore::kSupportsBufferSizeChange | DriverCore::kSupportsResyncRequest |
             DriverCore::kSupportsLatenciesChanged,
         -1},
    };
    for (const auto& h : hosts) {
        host_.supported = h.supported;
        host_.timeInfo = h.timeInfo;
        // Each row creates the buffers again, so the driver asks the host anew.
        ASSERT_EQ(createAllBuffers(), ASE_OK);
        EXPECT_EQ(driver_->hostSupport(), h.bits);
        EXPECT_EQ(driver_->engineVersion(), h.engineVersion);
    }
}

TEST_F(DriverOperations, StartMapsTheRingAndStopUnmapsIt) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASSERT_EQ(createAllBuffers(), ASE_OK);

    // A refused mapping fails the start and ends its thread; a later start succeeds.
    control_->refuse(IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, kStatusInvalidParameter);
    EXPECT_EQ(driver_->start(), ASE_NotPresent);
    EXPECT_FALSE(driver_->isStarted());
    // timeEndPeriod(1) fails when no matching begin is outstanding, which shows the failed start
    // released its own 1 ms period.
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO) << "the failed start gave the timer resolution back";
    control_->normal(IOCTL_HVAUDIO_MAP_CLIENT_BUFFER);
    ASSERT_EQ(driver_->start(), ASE_OK);
    EXPECT_EQ(control_->log().mappedSize, 81960u);
    EXPECT_EQ(driver_->start(), ASE_OK) << "already started";
    EXPECT_EQ(createAllBuffers(), ASE_NotPresent) << "not while started";

    // The 1 ms timer resolution is held exactly while the stream runs.
    ASSERT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    // Ending once succeeds, so the running stream holds the period. Beginning again restores the
    // count, so the driver's own end at stop stays balanced.
    ASSERT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);

    EXPECT_EQ(driver_->stop(), ASE_OK);
    // stop unmaps the ring, so the test driver reports no mapped size.
    EXPECT_EQ(control_->log().mappedSize, 0u);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
    EXPECT_EQ(driver_->stop(), ASE_OK) << "stopped already";
    EXPECT_EQ(driver_->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver_->ring(), nullptr);
    EXPECT_EQ(driver_->start(), ASE_NotPresent) << "buffers gone";
}

TEST_F(DriverOperations, ReleasingTheDriverUnregistersIt) {
    ASSERT_NO_FATAL_FAILURE(initDriver());
    ASSERT_EQ(createAllBuffers(), ASE_OK);
    ASSERT_EQ(driver_->start(), ASE_OK);
    EXPECT_EQ(control_->log().registeredClients, 1u);
    // Destroying a started driver stops the stream, unmaps the ring and unregisters the client
    // without stop or disposeBuffers.
    driver_.reset();
    const fakevelmo::Log log = control_->log();
    EXPECT_EQ(log.registeredClients, 0u);
    EXPECT_EQ(log.mappedSize, 0u);
}

}  // namespace
}  // namespace asiotest
