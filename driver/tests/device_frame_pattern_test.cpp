// The frames of input packets that never came, against the device's own clock: exact once the
// packets that came have shown its phase, at every rate, whatever packets and runs of them go
// missing; within a frame while its clock drifts; and learnt again after the stream jumps.
#include <device_frame_pattern.h>

#include <device/audio_clock.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using hv::device::AudioClock;

struct Rate {
    std::uint32_t rate;
    std::uint64_t origin;  // where the device's clock started, in microframes before the stream
};

class MissedInputPackets : public testing::TestWithParam<Rate> {};

// Two periods of 80 microframes (the longest pattern, 44.1 kHz) shown, then single packets at
// several places of the pattern, runs of them, whole requests and a long stall missed.
TEST_P(MissedInputPackets, CarryExactlyWhatTheDeviceClocked) {
    const AudioClock clock(GetParam().rate, 0);
    DeviceFramePattern pattern;
    pattern.reset(GetParam().rate);
    const std::uint64_t start = 1000;  // the stream's first microframe
    auto deviceFrames = [&](std::uint64_t mf) { return clock.framesIn(mf - start + GetParam().origin); };
    std::uint64_t mf = start;
    for (; mf < start + 160; ++mf) pattern.observe(mf, deviceFrames(mf));
    for (const int run : {1, 1, 2, 3, 5, 8, 16, 24, 1, 7, 64, 1}) {
        for (int k = 0; k < run; ++k, ++mf)
            ASSERT_EQ(pattern.missed(mf), deviceFrames(mf)) << "microframe " << mf << " of a run of " << run;
        for (int k = 0; k < 13; ++k, ++mf) pattern.observe(mf, deviceFrames(mf));
    }
    // A request that never completed: the next one counts through its microframes.
    mf += 16;
    for (int k = 0; k < 13; ++k, ++mf) pattern.observe(mf, deviceFrames(mf));
    EXPECT_EQ(pattern.missed(mf), deviceFrames(mf));
}

INSTANTIATE_TEST_SUITE_P(AtEachRate, MissedInputPackets,
                         testing::Values(Rate{44100, 0}, Rate{44100, 37}, Rate{88200, 11}, Rate{48000, 5},
                                         Rate{96000, 0}, Rate{44100, 79}));

TEST(MissedInputPacketsWhileLearning, AreWithinAFrameBeforeThePhaseIsKnown) {
    const AudioClock clock(44100, 0);
    DeviceFramePattern pattern;
    pattern.reset(44100);
    for (std::uint64_t mf = 0; mf < 40; ++mf)
        EXPECT_LE(std::abs(int(pattern.missed(mf)) - int(clock.framesIn(mf))), 1) << mf;
}

// A device clock off by hundreds of ppm from the rate: the phase the packets showed slips, which
// the packets that come next correct; no packet is ever more than a frame off, and nearly all
// are exact.
TEST(MissedInputPacketsOfADriftingClock, AreWithinAFrameAndMostlyExact) {
    for (const double ppm : {-500.0, 300.0}) {
        const AudioClock clock(44100, ppm);
        DeviceFramePattern pattern;
        pattern.reset(44100);
        int missed = 0, exact = 0;
        for (std::uint64_t mf = 0; mf < 80000; ++mf) {
            if (mf % 37 != 36) {
                pattern.observe(mf, clock.framesIn(mf));
                continue;
            }
            const int frames = int(pattern.missed(mf));
            ASSERT_LE(std::abs(frames - int(clock.framesIn(mf))), 1) << ppm << " ppm, microframe " << mf;
            ++missed;
            exact += frames == int(clock.framesIn(mf));
        }
        EXPECT_GT(exact, missed * 9 / 10) << ppm << " ppm";
    }
}

// Packets from earlier than the last, or after a gap longer than any stall the stream rides out,
// belong to a stream started anew: the phase is learnt again, and exact again.
TEST(MissedInputPacketsAfterAJump, AreExactOnceThePhaseIsLearntAgain) {
    const AudioClock clock(44100, 0);
    DeviceFramePattern pattern;
    pattern.reset(44100);
    for (std::uint64_t mf = 0; mf < 200; ++mf) pattern.observe(mf, clock.framesIn(mf));
    for (const std::uint64_t restart : {std::uint64_t(100000), std::uint64_t(50)}) {
        const std::uint64_t shift = 3;  // the device's clock starts anew at another phase
        for (std::uint64_t mf = restart; mf < restart + 160; ++mf)
            pattern.observe(mf, clock.framesIn(mf + shift));
        for (std::uint64_t mf = restart + 160; mf < restart + 170; ++mf)
            EXPECT_EQ(pattern.missed(mf), clock.framesIn(mf + shift)) << mf;
    }
}

}  // namespace
