#include "client_ring_fixture.h"

#include <audio_buffer.h>
#include <driver_pool.h>

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

namespace {

// Positions first, then per channel every sample, so a failure shows the whole ring.
struct RingState {
    ULONG read;
    ULONG write;
    std::vector<std::vector<LONG>> samples;
    bool operator==(const RingState&) const = default;
};

void PrintTo(const RingState& state, std::ostream* out) {
    *out << "read " << state.read << ", write " << state.write;
    for (const auto& channel : state.samples) {
        *out << "\n  ";
        for (LONG sample : channel) *out << sample << ' ';
    }
}

RingState stateOf(const AudioBuffer& ring) {
    RingState state{ring.readPos, ring.writePos, {}};
    for (ULONG c = 0; c < ring.channels; ++c)
        state.samples.emplace_back(ring.channelData[c], ring.channelData[c] + ring.capacity);
    return state;
}

// A ring of `channels` x `capacity` whose sample f of channel c is base(c) + f.
void shapeNumbered(AudioBuffer& ring, ULONG channels, ULONG capacity, ULONG read, ULONG write) {
    ASSERT_TRUE(ring.init(channels, capacity));
    for (ULONG c = 0; c < channels; ++c) {
        for (ULONG f = 0; f < capacity; ++f) ring.channelData[c][f] = LONG(1000 * (c + 1) + f);
    }
    ring.readPos = read;
    ring.writePos = write;
}

void setSamples(AudioBuffer& ring, ULONG channel, ULONG start, std::initializer_list<LONG> values) {
    for (LONG v : values) {
        ring.channelData[channel][start] = v;
        start = (start + 1) % ring.capacity;
    }
}

TEST(AudioBuffer, InitRefusesBadShapesAndKeepsTheMemoryOfTheSameShape) {
    AudioBuffer ring;
    EXPECT_FALSE(ring.init(17, 100));
    EXPECT_FALSE(ring.init(2, 2));
    EXPECT_EQ(ring.channels, 0u);

    ASSERT_TRUE(ring.init(16, 3));
    EXPECT_EQ(ring.channels, 16u);
    EXPECT_EQ(ring.capacity, 3u);

    ASSERT_TRUE(ring.init(2, 8));
    EXPECT_EQ(ring.channelData[2], nullptr);  // arrays beyond the channel count are null
    ring.channelData[1][5] = 42;
    ring.readPos = 3;
    ring.writePos = 6;
    LONG* kept = ring.channelData[1];
    ASSERT_TRUE(ring.init(2, 8));
    EXPECT_EQ(ring.channelData[1], kept);
    EXPECT_EQ(ring.channelData[1][5], 42);
    EXPECT_EQ(ring.readPos, 0u);
    EXPECT_EQ(ring.writePos, 0u);

    ASSERT_TRUE(ring.init(2, 9));
    EXPECT_EQ(ring.channelData[1][5], 0);

    ASSERT_TRUE(ring.init(0, 10));
    EXPECT_EQ(ring.channels, 0u);
    EXPECT_EQ(ring.capacity, 10u);
    EXPECT_EQ(ring.channelData[0], nullptr);
}

TEST(AudioBuffer, InitWithoutMemoryLeavesAnEmptyRingAndNoBlocks) {
    const auto before = hv::wdf::poolUsage(kDriverPoolTag);
    {
        AudioBuffer ring;
        hv::wdf::failPoolAllocations(kDriverPoolTag, 1);
        EXPECT_FALSE(ring.init(4, 64));
        hv::wdf::failPoolAllocations(kDriverPoolTag, 0);
        EXPECT_EQ(ring.channels, 0u);
        EXPECT_EQ(ring.capacity, 0u);
        EXPECT_FALSE(ring.positionsValid());
        ring.silenceNumWriteSamples(10);  // an empty ring takes no work

        ASSERT_TRUE(ring.init(4, 64));
        EXPECT_EQ(hv::wdf::poolUsage(kDriverPoolTag).liveBytes, before.liveBytes + 4 * 64 * sizeof(LONG));
    }
    EXPECT_EQ(hv::wdf::poolUsage(kDriverPoolTag).liveBlocks, before.liveBlocks);
}

TEST(AudioBuffer, ResetZeroesAndPrefills) {
    AudioBuffer ring;
    shapeNumbered(ring, 2, 10, 4, 7);
    ring.reset(5);
    EXPECT_EQ(stateOf(ring), (RingState{0, 5, {std::vector<LONG>(10), std::vector<LONG>(10)}}));
    EXPECT_EQ(ring.fill(), 5u);

    ring.writePos = 3;
    ring.reset(10);  // a prefill the ring cannot hold leaves the write position
    EXPECT_EQ(ring.readPos, 0u);
    EXPECT_EQ(ring.writePos, 3u);
}

TEST(AudioBuffer, FillAndRoomAcrossTheWrap) {
    AudioBuffer ring;
    shapeNumbered(ring, 1, 10, 7, 3);
    EXPECT_EQ(ring.fill(), 6u);
    EXPECT_EQ(ring.room(), 3u);
    ring.writePos = 6;
    EXPECT_TRUE(ring.isFull());
    EXPECT_EQ(ring.room(), 0u);
    ring.writePos = 7;
    EXPECT_TRUE(ring.isEmpty());
}

TEST(AudioBuffer, CopyFromOutputWrapsAndSilencesMaskedChannels) {
    ClientRingFixture client(4, 2, 3);
    client.header().outputMask = 0b101;  // channel 1 not delivered
    for (ULONG c = 0; c < 3; ++c) {
        for (ULONG f = 0; f < 4; ++f) client.output(6, c, f) = LONG(100 * (c + 1) + f);
    }
    AudioBuffer ring;
    shapeNumbered(ring, 3, 10, 5, 8);

    ring.copyFromOutput(client.view, 6, true);
    EXPECT_EQ(ring.writePos, 2u);
    EXPECT_EQ(ring.readPos, 5u);
    const ULONG at[] = {8, 9, 0, 1};
    for (ULONG f = 0; f < 4; ++f) {
        EXPECT_EQ(ring.channelData[0][at[f]], LONG(100 + f));
        EXPECT_EQ(ring.channelData[1][at[f]], 0);
        EXPECT_EQ(ring.channelData[2][at[f]], LONG(300 + f));
    }
    EXPECT_EQ(ring.channelData[0][2], 1002);  // beyond the period nothing changed

    ring.copyFromOutput(client.view, 6, false);  // without advance the same frames are written
    EXPECT_EQ(ring.writePos, 2u);
}

TEST(AudioBuffer, CopyFromOutputLeavesAFullRingAsItIs) {
    struct Case {
        const char* what;
        ULONG read;
        ULONG write;
    } cases[] = {
        {"the period would pass the read position without wrapping", 6, 2},
        {"the period would end exactly at the read position", 0, 6},
        {"the wrapped part would reach the read position", 1, 8},
    };
    ClientRingFixture client(4, 0, 1);
    for (ULONG f = 0; f < 4; ++f) client.output(1, 0, f) = -7;
    for (const auto& c : cases) {
        AudioBuffer ring;
        shapeNumbered(ring, 1, 10, c.read, c.write);
        const RingState before = stateOf(ring);
        ring.copyFromOutput(client.view, 1, true);
        EXPECT_EQ(stateOf(ring), before) << c.what;
    }

    // One frame more of room and the period fits.
    AudioBuffer ring;
    shapeNumbered(ring, 1, 10, 7, 2);
    ring.copyFromOutput(client.view, 1, true);
    EXPECT_EQ(ring.writePos, 6u);
    EXPECT_EQ(ring.channelData[0][5], -7);

    // A period as large as the ring never fits.
    ClientRingFixture large(10, 0, 1);
    AudioBuffer small;
    shapeNumbered(small, 1, 10, 0, 0);
    const RingState before = stateOf(small);
    small.copyFromOutput(large.view, 1, true);
    EXPECT_EQ(stateOf(small), before);
}

TEST(AudioBuffer, CopiesUseTheShapeTheRingWasMappedWith) {
    // The client owns the header and may rewrite it at any time; the driver keeps to the mapped shape.
    ClientRingFixture client(4, 2, 2);
    for (ULONG f = 0; f < 4; ++f) client.output(1, 1, f) = 55;
    client.header().bufferSize = 100000;
    client.header().numOutputs = 16;
    client.header().numInputs = 16;

    AudioBuffer out;
    shapeNumbered(out, 16, 64, 0, 0);
    out.copyFromOutput(client.view, 1, true);
    EXPECT_EQ(out.writePos, 4u);
    EXPECT_EQ(out.channelData[1][3], 55);
    EXPECT_EQ(out.channelData[2][0], 3000);  // only the two mapped output channels were written

    AudioBuffer in;
    shapeNumbered(in, 16, 64, 0, 40);
    ULONG fill = 0;
    in.copyToInput(client.view, 2, fill, true);
    EXPECT_EQ(fill, 4u);
    EXPECT_EQ(in.readPos, 4u);
    EXPECT_EQ(client.input(2, 1, 3), 2003);
    EXPECT_EQ(client.output(2, 0, 0), 0);  // the channel after the inputs is an output, untouched
}

TEST(AudioBuffer, CopyToInputFillsAPeriodAcrossTheWrap) {
    ClientRingFixture client(4, 2, 0);
    client.header().inputMask = 0b01;
    AudioBuffer ring;
    shapeNumbered(ring, 2, 10, 8, 2);  // frames 8, 9, 0, 1 waiting

    ULONG fill = 1;
    ring.copyToInput(client.view, 3, fill, true);
    EXPECT_EQ(fill, 4u);
    EXPECT_EQ(ring.readPos, 1u);
    EXPECT_EQ(client.input(3, 0, 0), 0);  // before the fill offset
    EXPECT_EQ(client.input(3, 0, 1), 1008);
    EXPECT_EQ(client.input(3, 0, 2), 1009);
    EXPECT_EQ(client.input(3, 0, 3), 1000);
    EXPECT_EQ(client.input(3, 1, 1), 0);  // masked off: not written
    // The period a ring's worth of slots later uses the same slot.
    EXPECT_EQ(client.input(3 + sharedBufferPeriodSlots(4), 0, 1), 1008);

    ring.copyToInput(client.view, 3, fill, true);  // the period is complete: nothing more moves
    EXPECT_EQ(fill, 4u);
    EXPECT_EQ(ring.readPos, 1u);

    fill = 0;
    ring.copyToInput(client.view, 0, fill, false);  // one frame left; without advance it stays
    EXPECT_EQ(fill, 1u);
    EXPECT_EQ(ring.readPos, 1u);
    EXPECT_EQ(client.input(0, 0, 0), 1001);
}

class MixTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mixRing.init(2, 16)); }

    // A client's output ring holding `frames` on both channels.
    void holds(AudioBuffer& source, std::initializer_list<LONG> left, std::initializer_list<LONG> right,
               ULONG start = 0) {
        ASSERT_TRUE(source.init(2, 8));
        source.readPos = start;
        setSamples(source, 0, start, left);
        setSamples(source, 1, start, right);
        source.writePos = (start + ULONG(left.size())) % source.capacity;
    }

    std::vector<LONG> mixed(ULONG channel, ULONG frames) const {
        return {mixRing.channelData[channel] + mixRing.readPos,
                mixRing.channelData[channel] + mixRing.readPos + frames};
    }

    AudioBuffer mixRing;
    AudioBuffer a, b, c;
};

TEST_F(MixTest, TwoClientsAreSummedAndClippedAtBothEnds) {
    // Six frames: a run of four and a rest of two, as the mixing loops take them.
    holds(a, {0x7FFFFF, -0x800000, 100, 0x400000, -0x400000, 0x7FFFFF}, {5, 6, 7, 8, 9, -0x800000});
    holds(b, {1, -1, 23, 0x400000, -0x400001, 1}, {-5, 0, 1, 2, 3, -1});
    mixRing.mix(a, 6, 0, 2);
    EXPECT_EQ(mixRing.writePos, 0u);  // not published before the last client
    mixRing.mix(b, 6, 1, 2);
    EXPECT_EQ(mixRing.writePos, 6u);
    EXPECT_EQ(mixed(0, 6), (std::vector<LONG>{0x7FFFFF, -0x800000, 123, 0x7FFFFF, -0x800000, 0x7FFFFF}));
    EXPECT_EQ(mixed(1, 6), (std::vector<LONG>{0, 6, 8, 10, 12, -0x800000}));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(b.isEmpty());
}

TEST_F(MixTest, OnlyTheLastClientClips) {
    holds(a, {0x7FFFFF, -0x800000}, {0, 0});
    holds(b, {0x10, -5}, {0, 0});
    holds(c, {-0x10, 5}, {0, 0});
    mixRing.mix(a, 2, 0, 3);
    mixRing.mix(b, 2, 1, 3);
    mixRing.mix(c, 2, 2, 3);
    EXPECT_EQ(mixed(0, 2), (std::vector<LONG>{0x7FFFFF, -0x800000}));
    // Clipped in between, the sums would have come back as 0x7FFFEF and -0x7FFFFB.
}

TEST_F(MixTest, AnyClientWordMixesWithoutOverflow) {
    // Three clients; the first two sums leave the 32-bit range in both directions.
    holds(a, {INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX}, {INT_MAX, 0, INT_MIN, -1, 0});
    holds(b, {INT_MAX, INT_MIN, 1, -1, INT_MIN}, {INT_MIN, 0, INT_MIN, INT_MIN, 0});
    holds(c, {INT_MIN, INT_MAX, 0, 0, 0}, {0, 0, INT_MAX, INT_MAX, 0});
    mixRing.mix(a, 5, 0, 3);
    mixRing.mix(b, 5, 1, 3);
    EXPECT_EQ(mixed(0, 5), (std::vector<LONG>{INT_MAX, INT_MIN, INT_MAX, INT_MIN, -1}));  // saturated
    mixRing.mix(c, 5, 2, 3);
    EXPECT_EQ(mixed(0, 5), (std::vector<LONG>{-1, -1, 0x7FFFFF, -0x800000, -1}));
    EXPECT_EQ(mixed(1, 5), (std::vector<LONG>{-1, 0, -1, -1, 0}));
}

TEST_F(MixTest, UnsentFramesMoveToTheFrontAndSourcesWrap) {
    setSamples(mixRing, 0, 5, {71, 72, 73});
    mixRing.readPos = 5;
    mixRing.writePos = 8;
    holds(a, {1, 2, 3, 4}, {0, 0, 0, 0}, 6);  // wraps at the end of the source
    mixRing.mix(a, 4, 0, 1);
    EXPECT_EQ(mixRing.readPos, 0u);
    EXPECT_EQ(mixRing.writePos, 7u);
    EXPECT_EQ(mixed(0, 7), (std::vector<LONG>{71, 72, 73, 1, 2, 3, 4}));
    EXPECT_EQ(a.readPos, 2u);
}

TEST_F(MixTest, AnUnderrunningClientIsSilenceAndKeepsItsFrames) {
    // First client short: its frames stay, and the old block never sounds again.
    setSamples(mixRing, 0, 0, {99, 99, 99});
    holds(a, {1}, {1});
    holds(b, {10, 20, 30}, {0, 0, 0});
    mixRing.mix(a, 3, 0, 2);
    mixRing.mix(b, 3, 1, 2);
    EXPECT_EQ(mixed(0, 3), (std::vector<LONG>{10, 20, 30}));
    EXPECT_EQ(a.fill(), 1u);
    EXPECT_EQ(mixRing.writePos, 3u);
}

TEST_F(MixTest, AnUnderrunningLastClientStillClipsTheSum) {
    holds(a, {0x7FFFFF, -0x800000}, {0, 0});
    holds(b, {0x7FFFFF, -0x800000}, {0, 0});
    holds(c, {}, {});
    mixRing.mix(a, 2, 0, 3);
    mixRing.mix(b, 2, 1, 3);
    mixRing.mix(c, 2, 2, 3);
    EXPECT_EQ(mixRing.writePos, 2u);
    EXPECT_EQ(mixed(0, 2), (std::vector<LONG>{0x7FFFFF, -0x800000}));
}

TEST_F(MixTest, ABlockTooLargeForTheMixRingChangesNothing) {
    holds(a, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7});
    // The frames alone, and the frames with those not yet sent.
    for (ULONG unsent : {0u, 10u}) {
        mixRing.readPos = 0;
        mixRing.writePos = unsent;
        const RingState mixBefore = stateOf(mixRing);
        const RingState sourceBefore = stateOf(a);
        mixRing.mix(a, unsent ? 6 : 16, 0, 1);
        EXPECT_EQ(stateOf(mixRing), mixBefore) << unsent;
        EXPECT_EQ(stateOf(a), sourceBefore) << unsent;
    }
}

TEST(AudioBuffer, SilenceFillsOnlyTheRoom) {
    AudioBuffer ring;
    shapeNumbered(ring, 2, 10, 3, 8);  // five frames waiting, room for four
    ring.silenceNumWriteSamples(10);
    EXPECT_EQ(ring.writePos, 2u);
    for (ULONG f : {8u, 9u, 0u, 1u}) EXPECT_EQ(ring.channelData[1][f], 0) << f;
    EXPECT_EQ(ring.channelData[1][2], 2002);

    // Write behind read: the room is the gap, and the frames waiting after it stay.
    shapeNumbered(ring, 2, 10, 5, 2);
    ring.silenceNumWriteSamples(6);
    EXPECT_EQ(ring.writePos, 4u);
    EXPECT_EQ(ring.channelData[0][2], 0);
    EXPECT_EQ(ring.channelData[0][3], 0);
    for (ULONG f = 5; f < 10; ++f) EXPECT_EQ(ring.channelData[0][f], LONG(1000 + f)) << f;

    const RingState full = stateOf(ring);
    ring.silenceNumWriteSamples(3);
    EXPECT_EQ(stateOf(ring), full);
}

TEST(AudioBuffer, PositionsOutsideTheRingAreNeverFollowed) {
    // The outside audio driver writes positions too; a wrong one must not steer a copy.
    ClientRingFixture client(4, 1, 1);
    for (ULONG bad : {10u, 0xFFFFFFFFu}) {
        AudioBuffer ring, source;
        shapeNumbered(ring, 1, 10, 0, bad);
        shapeNumbered(source, 1, 10, bad, 2);
        const RingState before = stateOf(ring);
        ULONG fill = 0;
        ring.copyFromOutput(client.view, 1, true);
        ring.copyToInput(client.view, 1, fill, true);
        ring.silenceNumWriteSamples(4);
        ring.mix(source, 2, 0, 1);
        EXPECT_EQ(stateOf(ring), before);
        EXPECT_EQ(fill, 0u);
        EXPECT_EQ(ring.fill(), 0u);
        AudioBuffer mixRing;
        ASSERT_TRUE(mixRing.init(1, 10));
        mixRing.mix(source, 2, 0, 1);
        EXPECT_EQ(mixRing.writePos, 0u);
    }
}

}  // namespace
