// MIDI bytes to USB-MIDI event packets, call by call as the MIDI OUT path walks them: each case is
// a cable, the byte streams of successive calls and the packets they must give, checked against a
// hand table of the USB-MIDI 1.0 code index numbers and, for streams without real-time bytes,
// against the device model's own decoder: what the device reads back is what was sent.
#include "midi_event_packer.h"

#include <device/usb_midi.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace drvtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Packet = std::array<std::uint8_t, 4>;

// USB-MIDI 1.0, table 4-1.
constexpr std::uint8_t kCinTwoByteCommon = 0x2, kCinThreeByteCommon = 0x3, kCinSysExStarts = 0x4,
                       kCinSysExEnds1 = 0x5, kCinSysExEnds2 = 0x6, kCinSysExEnds3 = 0x7, kCinNoteOff = 0x8,
                       kCinNoteOn = 0x9, kCinProgram = 0xC, kCinPressure = 0xD, kCinPitchBend = 0xE,
                       kCinSingleByte = 0xF;

Packet packet(std::uint8_t cable, std::uint8_t cin, std::uint8_t a, std::uint8_t b = 0, std::uint8_t c = 0) {
    return {std::uint8_t(cable << 4 | cin), a, b, c};
}

// Successive calls on one cable, with the caller's SysEx state and the bytes the device keeps
// waiting between calls, as sendMidiDataToDevice hands them over.
struct Stream {
    std::uint8_t cable;
    bool sysExOpen = false;
    ULONG carry = 0;

    std::vector<Packet> send(const Bytes& bytes, ULONG* walked = nullptr) {
        MidiEventPacker packer(cable, bytes.data(), static_cast<ULONG>(bytes.size()), sysExOpen, carry);
        std::vector<Packet> out;
        Packet p;
        while (packer.next(p.data())) out.push_back(p);
        sysExOpen = packer.sysExOpen();
        carry = packer.carry();
        if (walked) *walked = packer.walked();
        return out;
    }
};

struct Case {
    std::string what;
    std::uint8_t cable;
    std::vector<Bytes> calls;
    std::vector<std::vector<Packet>> packets;  // per call
    bool sysExOpenAfter = false;
};

TEST(MidiEventPacking, ByteStreamsBecomeTheEventPacketsOfTheClassDefinition) {
    const std::vector<Case> cases = {
        {"note on, cable 1", 1, {{0x90, 0x3C, 0x64}}, {{packet(1, kCinNoteOn, 0x90, 0x3C, 0x64)}}},
        {"a one-data-byte message, then a two",
         0,
         {{0xC0, 0x05, 0x90, 0x3C, 0x64}},
         {{packet(0, kCinProgram, 0xC0, 0x05), packet(0, kCinNoteOn, 0x90, 0x3C, 0x64)}}},
        {"every channel message kind",
         2,
         {{0x81, 1, 2, 0xA2, 3, 4, 0xB3, 5, 6, 0xC4, 7, 0xD5, 8, 0xE6, 9, 10}},
         {{packet(2, kCinNoteOff, 0x81, 1, 2), packet(2, 0xA, 0xA2, 3, 4), packet(2, 0xB, 0xB3, 5, 6),
           packet(2, kCinProgram, 0xC4, 7), packet(2, kCinPressure, 0xD5, 8),
           packet(2, kCinPitchBend, 0xE6, 9, 10)}}},
        {"system common messages",
         0,
         {{0xF1, 0x10, 0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6}},
         {{packet(0, kCinTwoByteCommon, 0xF1, 0x10), packet(0, kCinThreeByteCommon, 0xF2, 0x01, 0x02),
           packet(0, kCinTwoByteCommon, 0xF3, 0x05), packet(0, kCinSingleByte, 0xF6)}}},
        {"real time alone", 0, {{0xF8}}, {{packet(0, kCinSingleByte, 0xF8)}}},
        {"real time inside a channel message goes first",
         15,
         {{0x90, 0xF8, 0x3C, 0xFE, 0x64}},
         {{packet(15, kCinSingleByte, 0xF8), packet(15, kCinSingleByte, 0xFE),
           packet(15, kCinNoteOn, 0x90, 0x3C, 0x64)}}},
        {"SysEx of six bytes",
         0,
         {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
         {{packet(0, kCinSysExStarts, 0xF0, 0x7E, 0x7F), packet(0, kCinSysExEnds3, 0x06, 0x01, 0xF7)}}},
        {"SysEx ending with one byte",
         0,
         {{0xF0, 1, 2, 0xF7}},
         {{packet(0, kCinSysExStarts, 0xF0, 1, 2), packet(0, kCinSysExEnds1, 0xF7)}}},
        {"SysEx ending with two bytes",
         3,
         {{0xF0, 1, 2, 3, 0xF7}},
         {{packet(3, kCinSysExStarts, 0xF0, 1, 2), packet(3, kCinSysExEnds2, 3, 0xF7)}}},
        {"the shortest SysEx messages",
         0,
         {{0xF0, 0xF7, 0xF0, 0x01, 0xF7}},
         {{packet(0, kCinSysExEnds2, 0xF0, 0xF7), packet(0, kCinSysExEnds3, 0xF0, 0x01, 0xF7)}}},
        {"real time inside SysEx",
         0,
         {{0xF0, 0x7E, 0xF8, 0x7F, 0x06, 0xFA, 0xF7}},
         {{packet(0, kCinSingleByte, 0xF8), packet(0, kCinSysExStarts, 0xF0, 0x7E, 0x7F),
           packet(0, kCinSingleByte, 0xFA), packet(0, kCinSysExEnds2, 0x06, 0xF7)}}},
        {"SysEx across calls: nothing ends before the end byte",
         0,
         {{0xF0, 0x7E}, {0x7F, 0x06}, {0x01}, {0xF7}},
         {{},
          {packet(0, kCinSysExStarts, 0xF0, 0x7E, 0x7F)},
          {},
          {packet(0, kCinSysExEnds3, 0x06, 0x01, 0xF7)}}},
        {"SysEx across calls, one byte at a time",
         1,
         {{0xF0}, {0x01}, {0x02}, {0x03}, {0xF7}},
         {{}, {}, {packet(1, kCinSysExStarts, 0xF0, 1, 2)}, {}, {packet(1, kCinSysExEnds2, 3, 0xF7)}}},
        {"a SysEx left open stays open",
         0,
         {{0xF0, 1, 2, 3, 4}},
         {{packet(0, kCinSysExStarts, 0xF0, 1, 2)}},
         true},
        {"a stray end byte is skipped",
         0,
         {{0xF7, 0x90, 0x3C, 0x64}},
         {{packet(0, kCinNoteOn, 0x90, 0x3C, 0x64)}}},
        {"running status drops the rest",
         0,
         {{0x90, 0x3C, 0x64, 0x3E, 0x64, 0x80, 0x3C, 0x00}},
         {{packet(0, kCinNoteOn, 0x90, 0x3C, 0x64)}}},
        {"a lone data byte sends nothing", 0, {{0x40}}, {{}}},
        {"a message the data ends in is dropped", 0, {{0x90, 0x3C}, {0xF2, 0x01}}, {{}, {}}},
        {"a status cuts off an unfinished message",
         0,
         {{0x90, 0x3C, 0x80, 0x3C, 0x00}},
         {{packet(0, kCinNoteOff, 0x80, 0x3C, 0x00)}}},
    };
    for (const Case& c : cases) {
        Stream stream{c.cable};
        ASSERT_EQ(c.calls.size(), c.packets.size()) << c.what;
        for (std::size_t call = 0; call < c.calls.size(); ++call) {
            ULONG walked = 0;
            EXPECT_EQ(stream.send(c.calls[call], &walked), c.packets[call]) << c.what << ", call " << call;
            EXPECT_EQ(walked, c.calls[call].size()) << c.what << ": every byte is taken, also those dropped";
        }
        EXPECT_EQ(stream.sysExOpen, c.sysExOpenAfter) << c.what;
    }
}

TEST(MidiEventPacking, WhatTheDeviceDecodesIsWhatWasSent) {
    // Complete messages without real-time bytes around a SysEx of every length from 2 to 40 bytes,
    // split into two calls at every point from its start to its end: the device model's decoder
    // gives back the stream unchanged. (A split inside another message drops it, by design.)
    for (std::size_t length = 2; length <= 40; ++length) {
        Bytes message = {0x90, 0x40, 0x7F, 0xF0};
        for (std::size_t i = 0; i + 2 < length; ++i) message.push_back(std::uint8_t(i & 0x7F));
        message.push_back(0xF7);
        message.insert(message.end(), {0xC3, 0x11, 0xF2, 0x22, 0x33});
        const std::size_t sysExStart = 3, sysExEnd = sysExStart + length;
        for (std::size_t split = sysExStart; split <= sysExEnd; ++split) {
            Stream stream{5};
            std::vector<Packet> packets = stream.send(Bytes(message.begin(), message.begin() + split));
            for (const Packet& p : stream.send(Bytes(message.begin() + split, message.end())))
                packets.push_back(p);
            Bytes decoded;
            for (const Packet& p : packets) {
                EXPECT_EQ(p[0] >> 4, 5);
                hv::device::MidiMessage m = hv::device::decodeMidiPacket(p);
                decoded.insert(decoded.end(), m.bytes.begin(), m.bytes.end());
            }
            EXPECT_EQ(decoded, message) << "SysEx of " << length << " bytes split at " << split;
            EXPECT_FALSE(stream.sysExOpen);
        }
    }
}

TEST(MidiEventPacking, BytesWaitingForASysExTheCallerClosedAreDropped) {
    Stream stream{0};
    EXPECT_TRUE(stream.send({0xF0, 0x01}).empty());
    EXPECT_TRUE(stream.sysExOpen);
    stream.sysExOpen = false;  // the caller gave up on its message
    EXPECT_EQ(stream.send({0x90, 0x3C, 0x64}),
              (std::vector<Packet>{packet(0, kCinNoteOn, 0x90, 0x3C, 0x64)}));
    // A caller whose state says open continues its message as data, as the state asks.
    stream.sysExOpen = true;
    stream.carry = 0;
    EXPECT_EQ(stream.send({0x01, 0x02, 0x03, 0xF7}),
              (std::vector<Packet>{packet(0, kCinSysExStarts, 1, 2, 3), packet(0, kCinSysExEnds1, 0xF7)}));
}

}  // namespace
}  // namespace drvtest
