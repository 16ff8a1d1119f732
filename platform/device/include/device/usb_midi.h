// USB-MIDI 1.0 event packets as the firmware sends and reads them: four bytes, the cable number
// and code index number, then up to three MIDI bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv::device {

using MidiPacket = std::array<std::uint8_t, 4>;

struct MidiMessage {
    std::uint8_t cable = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const MidiMessage&) const = default;
};

// Packs complete MIDI messages (running status not used) into event packets.
std::vector<MidiPacket> encodeMidi(std::uint8_t cable, std::span<const std::uint8_t> bytes);
// The MIDI bytes a packet carries (by its code index number); empty for the reserved numbers.
MidiMessage decodeMidiPacket(const MidiPacket& packet);

// Messages as text for a console: each run of one cable as "<cable>: <hex bytes>", runs joined by
// " | " ("0: 90 3c 7f f0 7d 01 f7 | 1: c0 05"); "nothing" for none.
std::string midiText(std::span<const MidiMessage> messages);
// One MIDI byte written as one or two hex digits, or nullopt.
std::optional<std::uint8_t> midiByteFromHex(const std::string& text);

}  // namespace hv::device
