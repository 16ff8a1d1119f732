#include "transfer_builder.h"

#include <usb_audio_format.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<UCHAR>;
using Frame = std::vector<LONG>;

// A ring of `channels` x `capacity`, positions at 0.
void shape(AudioBuffer& ring, ULONG channels, ULONG capacity = 16) {
    ASSERT_TRUE(ring.init(channels, capacity));
}

Frame frameAt(const AudioBuffer& ring, ULONG slot) {
    Frame frame;
    for (ULONG c = 0; c < ring.channels; ++c) frame.push_back(ring.channelData[c][slot]);
    return frame;
}

// Appends frames at the write position.
void push(AudioBuffer& ring, std::initializer_list<Frame> frames) {
    for (const Frame& frame : frames) {
        for (ULONG c = 0; c < ring.channels; ++c) ring.channelData[c][ring.writePos] = frame[c];
        ring.writePos = (ring.writePos + 1) % ring.capacity;
    }
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ---------------------------------------------------------------------------------------------
// Interleaved formats.

TEST(USBAudioFormat, PCM24SlotsCarryTheSampleInTheirUpperThreeBytes) {
    AudioBuffer ring;
    shape(ring, 2);
    TransferBuilder in;
    in.received({0x00, 0x56, 0x34, 0x92, 0xFF, 0x56, 0x34, 0x12});  // byte 0 is ignored
    ASSERT_TRUE(USBAudioFormat::decodePCM24(2, in.transfer(), ring));
    EXPECT_EQ(ring.writePos, 1u);
    EXPECT_EQ(frameAt(ring, 0), (Frame{LONG(0xFF923456), 0x123456}));

    push(ring, {{0x123456, -1}});
    ring.readPos = 1;
    TransferBuilder out;
    out.toSend(8);
    ASSERT_TRUE(USBAudioFormat::encodePCM24(2, out.transfer(), ring));
    EXPECT_EQ(out.bytes(), (Bytes{0x00, 0x56, 0x34, 0x12, 0x00, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(ring.isEmpty());
}

TEST(USBAudioFormat, PCM24PackedSamplesAreThreeLittleEndianBytes) {
    AudioBuffer ring;
    shape(ring, 2);
    TransferBuilder in;
    in.received({0x56, 0x34, 0x12, 0x00, 0x00, 0x80});
    ASSERT_TRUE(USBAudioFormat::decodePCM24Packed(2, in.transfer(), ring));
    EXPECT_EQ(frameAt(ring, 0), (Frame{0x123456, LONG(0xFF800000)}));

    ring.readPos = 0;
    TransferBuilder out;
    out.toSend(6);
    ASSERT_TRUE(USBAudioFormat::encodePCM24Packed(2, out.transfer(), ring));
    EXPECT_EQ(out.bytes(), (Bytes{0x56, 0x34, 0x12, 0x00, 0x00, 0x80}));
}

TEST(USBAudioFormat, Tarqo3SamplesCarryTheirChannelAsMarker) {
    AudioBuffer ring;
    shape(ring, 2);
    push(ring, {{0x123456, -2}});
    TransferBuilder out;
    out.toSend(8);
    ASSERT_TRUE(USBAudioFormat::encodeTarqo3(2, out.transfer(), ring));
    const Bytes wire = {0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFE, 0x01};
    EXPECT_EQ(out.bytes(), wire);

    AudioBuffer decoded;
    shape(decoded, 2);
    TransferBuilder in;
    in.received(wire);
    ASSERT_TRUE(USBAudioFormat::decodeTarqo3(2, in.transfer(), decoded));
    EXPECT_EQ(frameAt(decoded, 0), (Frame{0x123456, -2}));

    // A wrong marker stops the walk after the last good frame.
    TransferBuilder bad;
    bad.received(join({wire, {0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00}}));
    EXPECT_FALSE(USBAudioFormat::decodeTarqo3(2, bad.transfer(), decoded));
    EXPECT_EQ(decoded.writePos, 2u);
}

TEST(USBAudioFormat, InterleavedDecodingCountsOnlyWholeFramesOfEachPacket) {
    AudioBuffer ring;
    shape(ring, 2);
    TransferBuilder in;
    in.received({0, 1, 0, 0, 0, 2, 0, 0, /* cut-off frame: */ 0, 3, 0, 0, 0, 4})
        .received({0, 9, 9, 9, 0, 9, 9, 9}, -1)  // an error packet is skipped
        .received({0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0});
    ASSERT_TRUE(USBAudioFormat::decodePCM24(2, in.transfer(), ring));
    EXPECT_EQ(ring.writePos, 3u);
    EXPECT_EQ(frameAt(ring, 0), (Frame{1, 2}));
    EXPECT_EQ(frameAt(ring, 1), (Frame{5, 6}));  // the cut-off frame was overwritten
    EXPECT_EQ(frameAt(ring, 2), (Frame{7, 8}));
}

TEST(USBAudioFormat, InterleavedEncodingSendsACutOffFrameAgainFromTheNextPacket) {
    AudioBuffer ring;
    shape(ring, 2);
    push(ring, {{1, 2}, {3, 4}, {5, 6}});
    TransferBuilder out;
    out.toSend(9).toSend(6).toSend(4);
    ASSERT_TRUE(USBAudioFormat::encodePCM24Packed(2, out.transfer(), ring));
    EXPECT_EQ(out.bytes(), (Bytes{1, 0, 0, 2, 0, 0, 3, 0, 0, /**/ 3, 0, 0, 4, 0, 0, /**/ 5, 0, 0, 6}));
    EXPECT_EQ(ring.readPos, 2u);

    TransferBuilder next;
    next.toSend(6);
    ASSERT_TRUE(USBAudioFormat::encodePCM24Packed(2, next.transfer(), ring));
    EXPECT_EQ(next.bytes(), (Bytes{5, 0, 0, 6, 0, 0}));
    EXPECT_TRUE(ring.isEmpty());
}

TEST(USBAudioFormat, EncodingStopsWhenTheRingRunsDryBeforeASample) {
    AudioBuffer ring;
    shape(ring, 2);
    push(ring, {{1, 2}});
    TransferBuilder out;
    out.toSend(8).toSend(8);
    EXPECT_FALSE(USBAudioFormat::encodePCM24(2, out.transfer(), ring));
    EXPECT_EQ(ring.readPos, 1u);  // the frame sent stays sent
    const Bytes sent = out.bytes();
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8), (Bytes{0, 1, 0, 0, 0, 2, 0, 0}));
}

TEST(USBAudioFormat, LongInterleavedTransfersWrapAroundTheRing) {
    // 80 frames of 10 channels in packets of 6 (and a last one of 2), written from slot 90 of 100.
    constexpr ULONG kChannels = 10;
    auto sample = [](ULONG frame, ULONG channel) { return LONG(frame * 0x10101 + channel) - 0x400000; };
    for (UCHAR format : {USBAudioFormat::kPCM24, USBAudioFormat::kPCM24Packed, USBAudioFormat::kTarqo3}) {
        SCOPED_TRACE(int(format));
        AudioBuffer source;
        shape(source, kChannels, 100);
        source.readPos = source.writePos = 90;
        for (ULONG f = 0; f < 80; ++f) {
            Frame frame;
            for (ULONG c = 0; c < kChannels; ++c) frame.push_back(sample(f, c));
            push(source, {frame});
        }
        const ULONG frameBytes = kChannels * (format == USBAudioFormat::kPCM24Packed ? 3 : 4);
        TransferBuilder out;
        for (ULONG f = 0; f < 80; f += 6) out.toSend(std::min(6u, 80 - f) * frameBytes);
        ASSERT_TRUE(USBAudioFormat::encode(format, kChannels, out.transfer(), source));
        EXPECT_EQ(source.readPos, 70u);

        AudioBuffer ring;
        shape(ring, kChannels, 100);
        ring.readPos = ring.writePos = 90;
        TransferBuilder in;
        const Bytes wire = out.bytes();
        for (ULONG at = 0; at < wire.size(); at += 6 * frameBytes) {
            in.received(Bytes(wire.begin() + at,
                              wire.begin() + std::min<std::size_t>(wire.size(), at + 6 * frameBytes)));
        }
        ASSERT_TRUE(USBAudioFormat::decode(format, kChannels, in.transfer(), ring));
        EXPECT_EQ(ring.writePos, 70u);
        for (ULONG f = 0; f < 80; ++f) {
            for (ULONG c = 0; c < kChannels; ++c)
                ASSERT_EQ(ring.channelData[c][(90 + f) % 100], sample(f, c)) << f;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Row layouts. Four channels: h = 2 bytes per row.
//   Tarqo0 frame: H0 H2 | M0 M2 | L0 L2 | H1 H3 | M1 M3 | L1 L3
const Frame kX = {0x123456, -2, 0x7FFFFF, -0x800000};
const Bytes kXRows = {0x12, 0x7F, 0x34, 0xFF, 0x56, 0xFF, 0xFF, 0x80, 0xFF, 0x00, 0xFE, 0x00};
const Frame kY = {1, 0x010203, -1, 0x400000};
const Bytes kYRows = {0x00, 0xFF, 0x00, 0xFF, 0x01, 0xFF, 0x01, 0x40, 0x02, 0x00, 0x03, 0x00};
const Frame kZ = {0x111111, 0x222222, 0x333333, 0x444444};
const Bytes kZRows = {0x11, 0x33, 0x11, 0x33, 0x11, 0x33, 0x22, 0x44, 0x22, 0x44, 0x22, 0x44};

Bytes rows(const Bytes& frame, std::size_t firstRow, std::size_t endRow) {
    return {frame.begin() + 2 * firstRow, frame.begin() + 2 * endRow};
}

TEST(USBAudioFormat, Tarqo0DecodingRunsFramesAcrossPacketsAndTransfers) {
    AudioBuffer ring;
    shape(ring, 4);
    // A transfer starts at row 2 and, as the device sends them, ends where the next one starts:
    // the rest of one frame, a whole frame, and the first two rows of the next.
    const Bytes first = join({rows(kXRows, 2, 6), kXRows, rows(kYRows, 0, 2)});
    TransferBuilder in;
    in.received(Bytes(first.begin(), first.begin() + 5))
        .received({0xDE, 0xAD}, -1)
        .received(Bytes(first.begin() + 5, first.begin() + 12))
        .received(Bytes(first.begin() + 12, first.end()));
    ASSERT_TRUE(USBAudioFormat::decodeTarqo0(4, in.transfer(), ring));
    EXPECT_EQ(ring.writePos, 2u);
    // The first frame had no high or middle bytes in this stream.
    EXPECT_EQ(frameAt(ring, 0), (Frame{0x56, -2, 0xFF, -0x800000}));
    EXPECT_EQ(frameAt(ring, 1), kX);

    TransferBuilder next;
    next.received(join({rows(kYRows, 2, 6), rows(kZRows, 0, 2)}));
    ASSERT_TRUE(USBAudioFormat::decodeTarqo0(4, next.transfer(), ring));
    EXPECT_EQ(ring.writePos, 3u);
    EXPECT_EQ(frameAt(ring, 2), kY);  // its high and middle bytes came with the previous transfer
}

// Packets that missed their microframe come back empty with the length of the frames they should
// have held: silence of that length at their place, or after the transfer where frames run across
// packets (the frame begun at its end kept for the next transfer).
constexpr LONG kMissed = LONG(USBD_STATUS_ISO_NOT_ACCESSED_LATE);

TEST(USBAudioFormat, MissedInputPacketsAreSilenceInTheirPlace) {
    AudioBuffer ring;
    shape(ring, 2);
    push(ring, {{9, 9}, {9, 9}, {9, 9}, {9, 9}});
    ring.writePos = 0;
    TransferBuilder in;
    in.received({0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00})
        .received(Bytes(16, 0xEE), kMissed)
        .received({0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00})
        .received(Bytes(8, 0xEE), kMissed);
    ASSERT_TRUE(USBAudioFormat::decodeAcrossMissedPackets(USBAudioFormat::kPCM24, 2, 8, in.transfer(), ring));
    EXPECT_EQ(ring.writePos, 5u);
    EXPECT_EQ(frameAt(ring, 0), (Frame{1, 2}));
    EXPECT_EQ(frameAt(ring, 1), (Frame{0, 0}));
    EXPECT_EQ(frameAt(ring, 2), (Frame{0, 0}));
    EXPECT_EQ(frameAt(ring, 3), (Frame{3, 4}));
    EXPECT_EQ(frameAt(ring, 4), (Frame{0, 0}));

    // A packet lost on the way (another error) is silence as long as it is, as a late one.
    TransferBuilder lost;
    lost.received({0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00}).received(Bytes(8, 0xEE), -1);
    ASSERT_TRUE(
        USBAudioFormat::decodeAcrossMissedPackets(USBAudioFormat::kPCM24, 2, 8, lost.transfer(), ring));
    EXPECT_EQ(ring.writePos, 7u);
    EXPECT_EQ(frameAt(ring, 5), (Frame{5, 6}));
    EXPECT_EQ(frameAt(ring, 6), (Frame{0, 0}));
}

TEST(USBAudioFormat, MissedTarqo0PacketsAreSilenceBeforeTheFrameTheTransferBegan) {
    AudioBuffer ring;
    shape(ring, 4);
    // The rest of X, a missed packet of one frame (12 bytes), Y whole, and Z begun.
    TransferBuilder in;
    in.received(rows(kXRows, 2, 6))
        .received(Bytes(12, 0xEE), kMissed)
        .received(kYRows)
        .received(rows(kZRows, 0, 2));
    ASSERT_TRUE(
        USBAudioFormat::decodeAcrossMissedPackets(USBAudioFormat::kTarqo0, 4, 12, in.transfer(), ring));
    EXPECT_EQ(ring.writePos, 3u);
    EXPECT_EQ(frameAt(ring, 1), kY);
    EXPECT_EQ(frameAt(ring, 2), (Frame{0, 0, 0, 0}));

    TransferBuilder next;
    next.received(rows(kZRows, 2, 6));
    ASSERT_TRUE(
        USBAudioFormat::decodeAcrossMissedPackets(USBAudioFormat::kTarqo0, 4, 12, next.transfer(), ring));
    EXPECT_EQ(ring.writePos, 4u);
    EXPECT_EQ(frameAt(ring, 3), kZ);
}

TEST(USBAudioFormat, Tarqo0EncodingStartsAtRowFourAndTakesAFrameWhenItEnds) {
    AudioBuffer ring;
    shape(ring, 4);
    push(ring, {kX, kY, kZ});
    TransferBuilder out;
    out.toSend(3).toSend(9).toSend(12);
    ASSERT_TRUE(USBAudioFormat::encodeTarqo0(4, out.transfer(), ring));
    EXPECT_EQ(out.bytes(), join({rows(kXRows, 4, 6), kYRows, rows(kZRows, 0, 4)}));
    EXPECT_EQ(ring.readPos, 2u);

    // The next transfer finishes Z; the ring is then empty at the next high byte.
    TransferBuilder next;
    next.toSend(16);
    EXPECT_FALSE(USBAudioFormat::encodeTarqo0(4, next.transfer(), ring));
    const Bytes sent = next.bytes();
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), rows(kZRows, 4, 6));
    EXPECT_EQ(ring.readPos, 3u);
}

TEST(USBAudioFormat, Tarqo2MarkersAreTheChannelOnTheWayOutAndItsPartnerOnTheWayIn) {
    // Two channels, h = 1: H0 M0 L0 K0 H1 M1 L1 K1.
    AudioBuffer ring;
    shape(ring, 2);
    push(ring, {{0x123456, -2}, {0x0A0B0C, 0x010203}});
    TransferBuilder out;
    out.toSend(11);
    ASSERT_TRUE(USBAudioFormat::encodeTarqo2(2, out.transfer(), ring));
    // From row 5: M1 L1 K1 of the first frame, then the second frame whole.
    EXPECT_EQ(out.bytes(), (Bytes{0xFF, 0xFE, 0x01, 0x0A, 0x0B, 0x0C, 0x00, 0x01, 0x02, 0x03, 0x01}));
    EXPECT_EQ(ring.readPos, 2u);

    // Decoding starts at row 3, the first channel's marker, which must read 1 (0 XOR 1).
    AudioBuffer decoded;
    shape(decoded, 2);
    TransferBuilder in;
    in.received({0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x12, 0x34, 0x56});
    ASSERT_TRUE(USBAudioFormat::decodeTarqo2(2, in.transfer(), decoded));
    EXPECT_EQ(decoded.writePos, 1u);
    EXPECT_EQ(frameAt(decoded, 0), (Frame{0, -2}));
    EXPECT_EQ(frameAt(decoded, 1), (Frame{0x123456, 0}));  // begun, waiting for its next transfer

    // Markers that carry the channel numbers themselves are refused.
    AudioBuffer refused;
    shape(refused, 2);
    TransferBuilder wrong;
    wrong.received({0x00, 0xFF, 0xFF, 0xFE, 0x01, 0x12, 0x34, 0x56});
    EXPECT_FALSE(USBAudioFormat::decodeTarqo2(2, wrong.transfer(), refused));
    EXPECT_EQ(refused.writePos, 0u);
}

// ---------------------------------------------------------------------------------------------
// Silence.

TEST(USBAudioFormat, SilenceCarriesTheMarkersOfAnEncodingOfZeros) {
    struct Case {
        UCHAR format;
        ULONG channels;
        std::vector<ULONG> packets;
    } cases[] = {
        {USBAudioFormat::kTarqo2, 4, {40}},
        {USBAudioFormat::kTarqo2, 4, {48, 32}},  // whole frames per packet keep the rows aligned
        {USBAudioFormat::kTarqo2, 10, {200}},
        {USBAudioFormat::kTarqo3, 2, {16, 8}},
        {USBAudioFormat::kTarqo3, 10, {40, 0, 80}},
    };
    for (const auto& c : cases) {
        AudioBuffer zeros;
        shape(zeros, c.channels, 64);
        zeros.writePos = 63;
        TransferBuilder encoded, silenced;
        for (ULONG length : c.packets) {
            encoded.toSend(length);
            silenced.toSend(length);
        }
        ASSERT_TRUE(USBAudioFormat::encode(c.format, c.channels, encoded.transfer(), zeros));
        USBAudioFormat::silence(c.format, c.channels, silenced.transfer());
        EXPECT_EQ(silenced.bytes(), encoded.bytes())
            << int(c.format) << " with " << c.channels << " channels";
    }
}

TEST(USBAudioFormat, SilenceMarkersStayInsideTheirPacket) {
    TransferBuilder out;
    out.toSend(13).toSend(20);
    USBAudioFormat::silenceTarqo2(4, out.transfer());
    const Bytes bytes = out.bytes();
    // Groups of h markers at 2h, then every 4h, odd channels first; byte 13 belongs to the next packet.
    Bytes expected(33, 0);
    expected[4] = 1, expected[5] = 3, expected[12] = 0;
    expected[13 + 4] = 1, expected[13 + 5] = 3, expected[13 + 12] = 0, expected[13 + 13] = 2;
    EXPECT_EQ(bytes, expected);

    TransferBuilder tarqo3;
    tarqo3.toSend(14).toSend(5);
    USBAudioFormat::silenceTarqo3(3, tarqo3.transfer());
    Bytes expected3(19, 0);
    expected3[3] = 0, expected3[7] = 1, expected3[11] = 2;
    expected3[14 + 3] = 0;
    EXPECT_EQ(tarqo3.bytes(), expected3);
}

TEST(USBAudioFormat, SilenceByFormatCode) {
    for (UCHAR format : {USBAudioFormat::kTarqo0, USBAudioFormat::kPCM24, USBAudioFormat::kPCM24Packed}) {
        TransferBuilder out;
        out.toSend(12).toSend(7);
        USBAudioFormat::silence(format, 2, out.transfer());
        EXPECT_EQ(out.bytes(), Bytes(19, 0)) << int(format);
    }
    for (UCHAR format : {UCHAR(1), UCHAR(0x80), USBAudioFormat::kNoFormat}) {
        TransferBuilder out;
        out.toSend(12);
        USBAudioFormat::silence(format, 2, out.transfer());
        EXPECT_EQ(out.bytes(), Bytes(12, 0xEE)) << int(format);
    }
}

// ---------------------------------------------------------------------------------------------
// Rules every codec shares.

constexpr UCHAR kFormats[] = {USBAudioFormat::kTarqo0, USBAudioFormat::kTarqo2, USBAudioFormat::kTarqo3,
                              USBAudioFormat::kPCM24, USBAudioFormat::kPCM24Packed};

TEST(USBAudioFormat, EmptyTransfersFullAndEmptyRingsAndUnknownCodes) {
    for (UCHAR format : kFormats) {
        SCOPED_TRACE(int(format));
        AudioBuffer ring;
        shape(ring, 2, 4);

        // A transfer of length 0 is accepted even by a full ring, and changes nothing.
        ring.writePos = 3;
        TransferBuilder nothing;
        EXPECT_TRUE(USBAudioFormat::decode(format, 2, nothing.transfer(), ring));
        EXPECT_EQ(ring.writePos, 3u);

        // Full at the start: refused.
        TransferBuilder in;
        in.received(Bytes(16, 0x01));
        EXPECT_FALSE(USBAudioFormat::decode(format, 2, in.transfer(), ring));
        EXPECT_EQ(ring.writePos, 3u);
        EXPECT_EQ(frameAt(ring, 3), (Frame{0, 0}));

        // Empty: nothing to send.
        ring.writePos = 0;
        TransferBuilder out;
        out.toSend(16);
        EXPECT_FALSE(USBAudioFormat::encode(format, 2, out.transfer(), ring));
        EXPECT_EQ(ring.readPos, 0u);
        TransferBuilder none;
        EXPECT_TRUE(USBAudioFormat::encode(format, 2, none.transfer(), ring));
    }
    AudioBuffer ring;
    shape(ring, 2);
    ring.writePos = 1;
    TransferBuilder in, out;
    in.received(Bytes(8, 0));
    out.toSend(8);
    EXPECT_FALSE(USBAudioFormat::decode(1, 2, in.transfer(), ring));
    EXPECT_FALSE(USBAudioFormat::encode(1, 2, out.transfer(), ring));
    EXPECT_FALSE(USBAudioFormat::encode(0x90, 2, out.transfer(), ring));
}

TEST(USBAudioFormat, OnlyTheStateAtTheStartDecidesAFullRing) {
    AudioBuffer ring;
    shape(ring, 2, 4);
    ring.writePos = 2;  // room for one frame
    TransferBuilder in;
    in.received(Bytes(24, 0));
    EXPECT_TRUE(USBAudioFormat::decodePCM24(2, in.transfer(), ring));
    EXPECT_EQ(ring.writePos, 1u);  // three frames went in, over the unread one
}

TEST(USBAudioFormat, ShapesTheRingCannotServeAreRefused) {
    for (UCHAR format : kFormats) {
        SCOPED_TRACE(int(format));
        AudioBuffer ring;
        shape(ring, 2);
        push(ring, {{1, 1}, {2, 2}});
        TransferBuilder in, out;
        in.received(Bytes(32, 0));
        out.toSend(32);
        EXPECT_FALSE(USBAudioFormat::decode(format, 4, in.transfer(), ring));
        EXPECT_FALSE(USBAudioFormat::encode(format, 4, out.transfer(), ring));
        EXPECT_FALSE(USBAudioFormat::decode(format, 0, in.transfer(), ring));
        AudioBuffer unshaped;
        EXPECT_FALSE(USBAudioFormat::decode(format, 2, in.transfer(), unshaped));
        EXPECT_FALSE(USBAudioFormat::encode(format, 2, out.transfer(), unshaped));
        EXPECT_EQ(ring.writePos, 2u);
        EXPECT_EQ(ring.readPos, 0u);
    }
    // The row layouts pair channels.
    AudioBuffer ring;
    shape(ring, 4);
    TransferBuilder in;
    in.received(Bytes(18, 0));
    EXPECT_FALSE(USBAudioFormat::decodeTarqo0(3, in.transfer(), ring));
    EXPECT_FALSE(USBAudioFormat::decodeTarqo2(3, in.transfer(), ring));
    EXPECT_EQ(ring.writePos, 0u);
}

TEST(USBAudioFormat, PacketLengthsNeverReachPastTheirPacketOrTheSlice) {
    for (UCHAR format : kFormats) {
        SCOPED_TRACE(int(format));
        // Decoding: a length past the slice, an offset past it, and a packet longer than packets may be.
        AudioBuffer ring;
        shape(ring, 2, 64);
        TransferBuilder in(24);
        in.claimed(8, 1000).claimed(5000, 8).claimed(0, 24);
        IsocTransfer& input = in.transfer();
        input.packetSize = 16;
        USBAudioFormat::decode(format, 2, input, ring);
        EXPECT_GE(input.clampedPackets, 1u);
        // No byte from behind the slice (the guard pattern) reached a sample.
        for (ULONG c = 0; c < 2; ++c) {
            for (ULONG f = 0; f < ring.capacity; ++f) EXPECT_NE(ring.channelData[c][f] & 0xFFFF, 0xA5A5);
        }

        // Encoding: packets that add up to more than the slice.
        AudioBuffer source;
        shape(source, 2, 64);
        source.writePos = 63;
        TransferBuilder out(24);
        out.claimed(0, 16).claimed(16, 16).claimed(32, 0x7FFFFFFF);
        IsocTransfer& output = out.transfer();
        EXPECT_TRUE(USBAudioFormat::encode(format, 2, output, source));
        EXPECT_EQ(output.clampedPackets, 2u);
        EXPECT_TRUE(out.guardIntact());

        output.clampedPackets = 0;
        USBAudioFormat::silence(format, 2, output);
        EXPECT_GE(output.clampedPackets, 1u);  // the transfer length claims more than the slice
        EXPECT_TRUE(out.guardIntact());
    }

    // Each packet is held to its packet size and the slice, and only its own bytes are read.
    AudioBuffer ring;
    shape(ring, 2, 64);
    TransferBuilder in(24);
    in.received({0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0}).received({0, 5, 0, 0, 0, 6, 0, 0});
    in.claimed(8, 1000).claimed(5000, 8).claimed(0, 24);
    IsocTransfer& input = in.transfer();
    input.packetSize = 16;
    ASSERT_TRUE(USBAudioFormat::decodePCM24(2, input, ring));
    EXPECT_EQ(input.clampedPackets, 3u);
    // Two honest packets give 3 frames; the claimed ones 2 (up to the slice), none and 2 (one packet).
    EXPECT_EQ(ring.writePos, 7u);
    EXPECT_EQ(frameAt(ring, 3), (Frame{3, 4}));
    EXPECT_EQ(frameAt(ring, 4), (Frame{5, 6}));
    EXPECT_EQ(frameAt(ring, 5), (Frame{1, 2}));
    EXPECT_EQ(frameAt(ring, 6), (Frame{3, 4}));
}

}  // namespace
