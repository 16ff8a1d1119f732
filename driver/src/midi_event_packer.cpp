#include "midi_event_packer.h"

#include "debug_print.h"

namespace {

constexpr UCHAR kSysExStart = 0xF0;
constexpr UCHAR kSysExEnd = 0xF7;
constexpr UCHAR kFirstRealTime = 0xF8;
constexpr UCHAR kSingleByteCin = 0xF;
constexpr UCHAR kSysExContinuesCin = 4;
constexpr UCHAR kSysExEndsCin[] = {0, 5, 6, 7};  // by the bytes of the last packet

}  // namespace

MidiEventPacker::MidiEventPacker(UCHAR cable, const UCHAR* bytes, ULONG length, bool sysExOpen, ULONG carry)
    : cable_(static_cast<UCHAR>(cable & 0xF)),
      bytes_(bytes),
      length_(bytes ? length : 0),
      sysExOpen_(sysExOpen) {
    const ULONG waiting = carry >> 16;
    if (sysExOpen_ && waiting >= 1 && waiting <= 2) {
        group_ = Group::SysEx;
        gathered_[0] = static_cast<UCHAR>(carry >> 8);
        gathered_[1] = static_cast<UCHAR>(carry);
        count_ = waiting;
    }
}

ULONG MidiEventPacker::carry() const {
    if (group_ != Group::SysEx || count_ == 0) return 0;
    return count_ << 16 | ULONG(gathered_[0]) << 8 | (count_ == 2 ? gathered_[1] : 0);
}

void MidiEventPacker::emit(UCHAR packet[kPacketSize], UCHAR cin, ULONG count) const {
    packet[0] = static_cast<UCHAR>(cable_ << 4 | cin);
    for (ULONG i = 0; i < 3; ++i) packet[1 + i] = i < count ? gathered_[i] : 0;
}

bool MidiEventPacker::startMessage(UCHAR status) {
    if (status >= 0x80 && status <= 0xEF) {
        const UCHAR kind = status >> 4;
        needed_ = kind == 0xC || kind == 0xD ? 2 : 3;
        cin_ = kind;
    } else if (status == 0xF1 || status == 0xF3) {
        needed_ = 2;
        cin_ = 2;
    } else if (status == 0xF2) {
        needed_ = 3;
        cin_ = 3;
    } else {
        return false;
    }
    group_ = Group::Message;
    gathered_[0] = status;
    count_ = 1;
    return true;
}

bool MidiEventPacker::next(UCHAR packet[kPacketSize]) {
    while (position_ < length_) {
        const UCHAR byte = bytes_[position_];
        if (byte >= kFirstRealTime) {
            ++position_;
            packet[0] = static_cast<UCHAR>(cable_ << 4 | kSingleByteCin);
            packet[1] = byte;
            packet[2] = packet[3] = 0;
            return true;
        }
        switch (group_) {
            case Group::None:
                if (sysExOpen_ || byte == kSysExStart) {
                    group_ = Group::SysEx;
                    sysExOpen_ = true;
                    count_ = 0;
                    continue;
                }
                ++position_;
                if (byte == kSysExEnd) continue;  // no SysEx to end
                if (byte >= 0xF4) {
                    gathered_[0] = byte;
                    emit(packet, kSingleByteCin, 1);
                    return true;
                }
                if (!startMessage(byte)) {
                    HV_DEBUG_PRINT(
                        "USBAudioClassDevice::sendMidiDataToDevice: Running status not supported!\n");
                    position_ = length_;
                }
                continue;
            case Group::SysEx:
                gathered_[count_++] = byte;
                ++position_;
                if (byte == kSysExEnd) {
                    sysExOpen_ = false;
                    group_ = Group::None;
                    emit(packet, kSysExEndsCin[count_], count_);
                    count_ = 0;
                    return true;
                }
                if (count_ == 3) {
                    group_ = Group::None;
                    emit(packet, kSysExContinuesCin, 3);
                    count_ = 0;
                    return true;
                }
                continue;
            case Group::Message:
                if (byte >= 0x80) {  // cut off by a new status: dropped, the status starts over
                    group_ = Group::None;
                    count_ = 0;
                    continue;
                }
                gathered_[count_++] = byte;
                ++position_;
                if (count_ == needed_) {
                    group_ = Group::None;
                    emit(packet, cin_, count_);
                    count_ = 0;
                    return true;
                }
                continue;
        }
    }
    // A message the data ended in is dropped; SysEx bytes wait in carry().
    if (group_ == Group::Message) {
        group_ = Group::None;
        count_ = 0;
    }
    return false;
}
