// The device's audio clock, its inputs and outputs on the bus, loopback, FIFO and feedback.
#include "device_fixture.h"

#include <hvtest/temp_dir.h>

#include <cmath>
#include <map>
#include <string>

#include <unistd.h>

namespace hv::device::test {
namespace {

using Frame = std::array<std::int32_t, kMaxChannels>;

TEST(AudioClockTest, FortyFourOneGivesFiveOrSixFramesAMicroframe) {
    AudioClock clock(44100, 0);
    std::uint64_t total = 0;
    for (std::uint64_t n = 0; n < 8000; ++n) {
        std::uint32_t f = clock.framesIn(n);
        EXPECT_TRUE(f == 5 || f == 6) << n;
        total += f;
    }
    EXPECT_EQ(total, 44100u);            // one second
    EXPECT_EQ(clock.step16(), 361267u);  // 5.5125 frames in 16.16
    EXPECT_EQ(AudioClock(48000, 0).step16(), 6u << 16);
    EXPECT_EQ(AudioClock(48000, 0).framesIn(12345), 6u);
}

TEST(AudioClockTest, CountsExactlyWhereTheCountOutgrowsSixtyFourBits) {
    // Whole seconds, well inside 64 bits and past the point where microframes x rate overflows them.
    for (std::uint32_t rate : {44100u, 96000u, 192000u}) {
        AudioClock clock(rate, 0);
        for (std::uint64_t seconds : {1'000'000'000ull, 1'000'000'000'000ull}) {
            EXPECT_EQ(clock.framesBefore(seconds * 8000), seconds * rate)
                << rate << " Hz, " << seconds << " s";
            EXPECT_EQ(clock.framesIn(seconds * 8000), rate / 8000) << rate << " Hz, " << seconds << " s";
        }
    }
}

TEST(AudioClockTest, StaysWithinOneFrameOfItsRateOverAnHour) {
    constexpr std::uint64_t kHour = 3600ull * 8000;  // microframes
    for (std::uint32_t rate : {44100u, 48000u, 88200u, 96000u}) {
        for (double ppm : {-100.0, 100.0, 37.5}) {
            AudioClock clock(rate, ppm);
            double perMicroframe = rate * (1 + ppm * 1e-6) / 8000.0;
            // Every microframe of the first ten seconds, then a stride through the hour.
            std::uint64_t sum = 0;
            for (std::uint64_t n = 0; n < 80000; ++n) sum += clock.framesIn(n);
            EXPECT_EQ(sum, clock.framesBefore(80000));
            for (std::uint64_t n = 0; n <= kHour; n += n < 80000 ? 1 : 9973) {
                double exact = perMicroframe * double(n);
                double error = double(clock.framesBefore(n)) - exact;
                ASSERT_LE(std::fabs(error), 1.0) << rate << " Hz " << ppm << " ppm at " << n;
            }
            double hour = rate * (1 + ppm * 1e-6) * 3600.0;
            EXPECT_LE(std::fabs(double(clock.framesBefore(kHour)) - hour), 1.0);
        }
    }
}

class Streaming : public DeviceFixture {
protected:
    Streaming() { configure(); }

    // Runs IN requests of one frame each back to back for `frames` frames; returns their data.
    std::vector<Frame> capture(int frames) {
        std::vector<std::unique_ptr<Iso>> requests;
        std::uint32_t start = bus.currentFrame() + 2;
        for (int i = 0; i < frames; ++i) {
            requests.push_back(isoIn(kAudioInEndpoint, 1, start + i));
            bus.submit(address, requests.back()->transfer);
        }
        clock.advanceBy((frames + 3) * usb::kFrameNanos);
        std::vector<Frame> out;
        for (auto& r : requests) {
            EXPECT_TRUE(r->done);
            EXPECT_EQ(r->transfer.status, USBD_STATUS_SUCCESS);
            for (auto& f : framesOf(*r)) out.push_back(f);
            lastPacketLengths.clear();
            for (auto& p : r->packets) lastPacketLengths.push_back(p.Length);
        }
        return out;
    }
    std::vector<std::uint32_t> lastPacketLengths;
};

TEST_F(Streaming, InputPacketsCarryTheClocksFramesOfTheTestPattern) {
    ASSERT_EQ(setRate(44100), USBD_STATUS_SUCCESS);
    device->setSource(SignalSource::testPattern());
    auto frames = capture(1000);
    // A second of 44.1 kHz, give or take the frames of the microframes around the start.
    EXPECT_NEAR(double(frames.size()), 44100.0, 12.0);
    for (auto length : lastPacketLengths)
        EXPECT_TRUE(length == 5 * kBytesPerFrame || length == 6 * kBytesPerFrame);
    auto first = decodeTestPattern(frames[0][0]);
    ASSERT_TRUE(first);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            auto p = decodeTestPattern(frames[i][c]);
            ASSERT_TRUE(p);
            ASSERT_EQ(p->channel, c);
            ASSERT_EQ(p->frame, (first->frame + i) % kPatternFrameModulo) << i;
        }
    }
    EXPECT_EQ(device->state().audio.inputOverrunFrames, 0u);
}

TEST_F(Streaming, TonesAreSinesOfTheirFrequencyAndLevel) {
    std::array<Tone, kMaxChannels> tones{};
    tones[0] = {1000, 0.5};
    tones[3] = {440, 1.0};
    device->setSource(SignalSource::tones(tones));
    auto frames = capture(100);
    ASSERT_GT(frames.size(), 4000u);
    std::int32_t peak0 = 0, peak3 = 0;
    for (auto& f : frames) {
        peak0 = std::max(peak0, std::abs(f[0]));
        peak3 = std::max(peak3, std::abs(f[3]));
        EXPECT_EQ(f[1], 0);
    }
    EXPECT_NEAR(peak0, 0x7FFFFF / 2, 2);
    EXPECT_NEAR(peak3, 0x7FFFFF, 2);
    // 1 kHz at 48 kHz: one period every 48 frames.
    for (std::size_t i = 0; i + 48 < 2000; ++i) EXPECT_NEAR(frames[i][0], frames[i + 48][0], 1);
}

TEST_F(Streaming, PacketsWithoutRoomForTheFramesCountAnOverrun) {
    auto x = isoIn(kAudioInEndpoint, 1, bus.currentFrame() + 2);
    x->packets[4].Offset = x->packets[3].Offset + 3 * kBytesPerFrame;  // room for 3 of 6 frames
    bus.submit(address, x->transfer);
    clock.advanceBy(4 * usb::kFrameNanos);
    EXPECT_EQ(x->packets[3].Length, 3 * kBytesPerFrame);
    EXPECT_EQ(device->state().audio.inputOverrunFrames, 3u);
}

// A host that answers every input request with an output request of the same frames in the same
// packets, two frames later, as the product's driver paces its output by the input. `late` gives
// the output requests that go out late: by request, how many of its first microframes had passed
// (a whole frame's worth: the request was never sent).
class Loopback : public Streaming {
protected:
    void run(int frames, const std::map<int, usb::Microframe>& late = {}) {
        std::uint32_t start = bus.currentFrame() + 2;
        std::vector<std::unique_ptr<Iso>> ins, outs;
        for (int i = 0; i < frames; ++i) {
            ins.push_back(isoIn(kAudioInEndpoint, 1, start + i));
            bus.submit(address, ins.back()->transfer);
        }
        for (int i = 0; i < frames; ++i) {
            while (!ins[i]->done) clock.advanceBy(usb::kMicroframeNanos);
            const auto lateHere = late.find(i);
            const usb::Microframe passed = lateHere == late.end() ? 0 : lateHere->second;
            if (passed >= usb::kMicroframesPerFrame) {
                // The host missed this request's slots: its frames are gone, its position moves on.
                for (auto& p : ins[i]->packets) {
                    lost += p.Length / kBytesPerFrame;
                    sent += p.Length / kBytesPerFrame;
                }
                auto got = framesOf(*ins[i]);
                received.insert(received.end(), got.begin(), got.end());
                continue;
            }
            std::vector<std::uint32_t> perPacket;
            std::vector<Frame> payload;
            for (std::size_t p = 0; p < ins[i]->packets.size(); ++p) {
                std::uint32_t n = ins[i]->packets[p].Length / kBytesPerFrame;
                perPacket.push_back(n);
                if (usb::Microframe(p) < passed) lost += n;
                for (std::uint32_t k = 0; k < n; ++k) payload.push_back(pattern(sent++));
            }
            const std::uint32_t outFrame = start + i + 2;
            // Sent during the last of the microframes that pass: one under way is missed too.
            if (passed > 0)
                while (bus.currentMicroframe() <
                       usb::Microframe(outFrame) * usb::kMicroframesPerFrame + passed - 1)
                    clock.advanceBy(usb::kMicroframeNanos);
            outs.push_back(isoOut(perPacket, payload, outFrame));
            bus.submit(address, outs.back()->transfer);
            auto got = framesOf(*ins[i]);
            received.insert(received.end(), got.begin(), got.end());
        }
        clock.advanceBy(5 * usb::kFrameNanos);
        for (auto& o : outs) EXPECT_TRUE(o->done);
    }

    // Every frame that came back is the one sent at its place or the silence of a missed slot,
    // as many silent frames as the missed slots carried; returns the frames checked.
    std::size_t expectEachFrameInItsPlace() {
        const auto s = device->state();
        std::size_t at = 0;
        while (at < received.size() && received[at] != pattern(0)) ++at;
        EXPECT_LT(at, received.size()) << "the outputs came back";
        std::size_t silent = 0, checked = 0;
        for (std::size_t k = 0; at + k < received.size() && k < s.audio.outputFramesPlayed; ++k, ++checked) {
            if (received[at + k] == Frame{}) {
                ++silent;
                continue;
            }
            EXPECT_EQ(received[at + k], pattern(k)) << "frame " << k << " came back out of its place";
            if (received[at + k] != pattern(k)) break;
        }
        EXPECT_EQ(silent, lost);
        EXPECT_EQ(s.audio.outputFramesMissed, lost) << "the silence is as long as the slots it stands for";
        return checked;
    }
    static Frame pattern(std::uint64_t k) {
        Frame f;
        for (std::uint32_t c = 0; c < kMaxChannels; ++c) f[c] = testPatternSample(k, c);
        return f;
    }
    std::uint64_t sent = 0;
    std::uint64_t lost = 0;  // frames of the output slots the bus missed
    std::vector<Frame> received;
};

TEST_F(Loopback, OutputsComeBackOnTheInputsBitExactAfterTheDelay) {
    device->setLoopback(true, 100);
    run(200);
    auto s = device->state();
    EXPECT_EQ(s.audio.fifoUnderflows, 0u);
    EXPECT_EQ(s.audio.fifoOverflowFrames, 0u);
    EXPECT_EQ(s.sinkGaps, 0u);
    EXPECT_GT(s.sinkFrames, 9000u);
    // Find the first pattern frame that came back; from there every frame follows in order.
    std::size_t at = 0;
    while (at < received.size() && received[at] != pattern(0)) ++at;
    ASSERT_LT(at, received.size());
    std::size_t checked = 0;
    for (std::size_t k = 0; at + k < received.size() && k < s.audio.outputFramesPlayed; ++k, ++checked)
        ASSERT_EQ(received[at + k], pattern(k)) << k;
    EXPECT_GT(checked, 8000u);
}

TEST_F(Loopback, AMissingOutputRequestIsSilenceInItsOwnPlaceAndTheRestKeepsTheirs) {
    device->setLoopback(true, 100);
    run(100, {{50, usb::kMicroframesPerFrame}});
    auto s = device->state();
    EXPECT_EQ(s.audio.outputPacketsMissed, 8u);
    EXPECT_EQ(lost, 48u);
    EXPECT_EQ(s.audio.fifoUnderflows, 0u) << "the FIFO never ran dry";
    EXPECT_GE(s.sinkGaps, 1u);
    EXPECT_GT(expectEachFrameInItsPlace(), 4000u);
}

// Where a microframe carries 5 or 6 frames (44.1 kHz) or 11 or 12 (88.2 kHz), the silence of a
// missed slot is as long as the IN slot the host answered with it, so however many slots are
// missed, whole requests or their first microframes, every frame after them keeps its place.
class MissedSlots : public Loopback, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(MissedSlots, KeepEveryFrameAfterThemInItsPlace) {
    const std::uint32_t rate = GetParam();
    ASSERT_EQ(setRate(rate), USBD_STATUS_SUCCESS);
    device->setLoopback(true, 100);
    // Single microframes at several phases of the rate's pattern, runs of them, whole requests
    // alone and two in a row, and ten in a row (80 microframes: longer than a host that stopped
    // would leave its outputs, but it still asks for its inputs).
    std::map<int, usb::Microframe> late{{30, 1}, {37, 3}, {44, 8}, {51, 5}, {58, 1},  {65, 8}, {66, 8},
                                        {73, 7}, {80, 2}, {87, 1}, {94, 3}, {101, 1}, {108, 6}};
    for (int i = 115; i < 125; ++i) late[i] = usb::kMicroframesPerFrame;
    run(160, late);
    EXPECT_EQ(device->state().audio.fifoUnderflows, 0u) << "the FIFO never ran dry";
    EXPECT_GT(expectEachFrameInItsPlace(), std::size_t(100) * rate / 1000);
}

INSTANTIATE_TEST_SUITE_P(Rates, MissedSlots, testing::Values(44100u, 88200u, 48000u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return std::to_string(info.param) + "Hz";
                         });

TEST_F(Loopback, TheEndOfTheStreamIsNoUnderflow) {
    run(50);
    clock.advanceBy(20 * usb::kFrameNanos);
    auto s = device->state();
    EXPECT_EQ(s.audio.fifoUnderflows, 0u);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.sinkGaps, 0u);
}

TEST_F(Streaming, OutputFloodOverflowsTheFifo) {
    std::uint32_t start = bus.currentFrame() + 2;
    std::vector<std::unique_ptr<Iso>> outs;
    for (int i = 0; i < 30; ++i) {
        std::vector<std::uint32_t> perPacket(8, 25);  // 25 frames a microframe against 6 played
        outs.push_back(isoOut(perPacket, std::vector<Frame>(200), start + i));
        bus.submit(address, outs.back()->transfer);
    }
    clock.advanceBy(35 * usb::kFrameNanos);
    auto s = device->state();
    EXPECT_GT(s.audio.fifoOverflowFrames, 0u);
    EXPECT_EQ(s.audio.outputFramesReceived, 30u * 200);
}

TEST_F(Streaming, FeedbackReportsTheDevicesOwnRate) {
    device->setPpm(100);
    auto x = isoIn(kFeedbackEndpoint, 1, bus.currentFrame() + 2);
    x->packets.resize(1);  // one packet a frame (bInterval 4)
    x->packets[0] = {0, 0, 0};
    x->transfer.packetCount = 1;
    bus.submit(address, x->transfer);
    clock.advanceBy(4 * usb::kFrameNanos);
    ASSERT_TRUE(x->done);
    ASSERT_EQ(x->packets[0].Length, 4u);
    std::uint32_t value = x->data[0] | x->data[1] << 8 | x->data[2] << 16 | std::uint32_t(x->data[3]) << 24;
    EXPECT_EQ(value, static_cast<std::uint32_t>(6.0 * 1.0001 * 65536));  // 6.0006 frames in 16.16
}

TEST_F(Streaming, RecordsTheOutputsToAWavFile) {
    hv::test::TempDir folder("velmo-record");
    const std::string path = folder.file("record.wav");
    ASSERT_TRUE(device->startRecording(path));
    std::uint32_t start = bus.currentFrame() + 2;
    std::vector<Frame> frames;
    for (std::uint64_t k = 0; k < 48; ++k) {
        Frame f{};
        for (std::uint32_t c = 0; c < kMaxChannels; ++c)
            f[c] = static_cast<std::int32_t>(k * 1000) - 20000 + int(c);
        frames.push_back(f);
    }
    auto out = isoOut(std::vector<std::uint32_t>(8, 6), frames, start);
    bus.submit(address, out->transfer);
    clock.advanceBy(6 * usb::kFrameNanos);
    device->stopRecording();
    auto wav = readWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 48000u);
    EXPECT_EQ(wav->channels, kMaxChannels);
    ASSERT_EQ(wav->frames(), 48u);
    for (std::size_t k = 0; k < 48; ++k)
        for (std::uint32_t c = 0; c < kMaxChannels; ++c)
            ASSERT_EQ(wav->samples[k * kMaxChannels + c], frames[k][c]);
}

// Armed before the host sets the stream's rate, the recording takes that rate; a change of rate
// once it has frames ends it, so the file never holds frames of two rates under one header.
TEST_F(Streaming, ARecordingIsAtTheRateItsFramesArePlayedAt) {
    hv::test::TempDir folder("velmo-record");
    const std::string path = folder.file("record.wav");
    ASSERT_EQ(device->state().sampleRate, 48000u);
    ASSERT_TRUE(device->startRecording(path));
    ASSERT_EQ(setRate(44100), USBD_STATUS_SUCCESS);
    std::vector<Frame> frames(48);
    for (std::size_t k = 0; k < frames.size(); ++k) frames[k].fill(static_cast<std::int32_t>(k * 1000));
    auto out = isoOut(std::vector<std::uint32_t>(8, 6), frames, bus.currentFrame() + 2);
    bus.submit(address, out->transfer);
    clock.advanceBy(6 * usb::kFrameNanos);
    ASSERT_TRUE(device->state().recording);

    ASSERT_EQ(setRate(96000), USBD_STATUS_SUCCESS);
    EXPECT_FALSE(device->state().recording);
    auto wav = readWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 44100u);
    ASSERT_EQ(wav->frames(), frames.size());
    EXPECT_EQ(wav->samples[47 * kMaxChannels], 47000);
}

}  // namespace
}  // namespace hv::device::test
