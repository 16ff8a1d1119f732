// MIDI bytes to USB-MIDI 1.0 event packets: byte 0 the cable number and code index number (CIN),
// bytes 1 to 3 the MIDI bytes, unused ones 0.
//
//    MIDI                                   CIN
//    0x8n-0xEn channel messages             status >> 4 (0xCn, 0xDn one data byte, others two)
//    0xF1, 0xF3 (one data byte)             2
//    0xF2 (two data bytes)                  3
//    0xF4, 0xF5, 0xF6, real time 0xF8-0xFF  0xF (one byte)
//    SysEx: three bytes, still open         4
//           ends with one, two, three bytes 5, 6, 7
//
// Real-time bytes go out as packets of their own wherever they stand, also inside a message. A
// status byte inside an unfinished channel or common message cuts it off (it is dropped). Running
// status is not supported: a data byte where a status belongs drops the rest of the data. A
// message the data ends in is dropped, except a System Exclusive message: it stays open in the
// caller's SysEx state, and its last one or two bytes wait (see `carry`) until a packet of three
// or the end byte can take them, so that the device never sees the message end early.
#pragma once

#include <wdf/kernel_types.h>

class MidiEventPacker {
public:
    static constexpr ULONG kPacketSize = 4;

    // SysEx bytes waiting between two calls for one cable: 0 for none, else the count in bits 16
    // and up and the bytes in bits 8 to 15 and 0 to 7. Only taken while `sysExOpen` is set.
    MidiEventPacker(UCHAR cable, const UCHAR* bytes, ULONG length, bool sysExOpen, ULONG carry);

    // The next packet; false when the data is used up.
    bool next(UCHAR packet[kPacketSize]);

    // The bytes walked so far.
    ULONG walked() const { return position_; }
    bool sysExOpen() const { return sysExOpen_; }
    // After the walk: the SysEx bytes that wait for the next call (0 for none).
    ULONG carry() const;

private:
    enum class Group : UCHAR { None, SysEx, Message };

    void emit(UCHAR packet[kPacketSize], UCHAR cin, ULONG count) const;
    bool startMessage(UCHAR status);

    UCHAR cable_;
    const UCHAR* bytes_;
    ULONG length_;
    ULONG position_ = 0;
    bool sysExOpen_;
    Group group_ = Group::None;
    UCHAR gathered_[3] = {};
    ULONG count_ = 0;   // bytes in gathered_
    ULONG needed_ = 0;  // bytes a message takes with its status
    UCHAR cin_ = 0;
};
