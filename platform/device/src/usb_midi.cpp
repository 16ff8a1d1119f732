/*
 * Converts between raw MIDI byte streams and four-byte USB-MIDI event packets, whose first byte
 * holds the cable number in the high nibble and a code index number in the low nibble. encodeMidi
 * splits a stream into packets, decodeMidiPacket recovers the message bytes using the length that
 * the code index implies, and midiText and midiByteFromHex format and parse bytes for display and
 * input.
 */
#include <device/usb_midi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace hv::device {
namespace {

// Maps a code index number to the count of MIDI bytes its packet carries.
int bytesForCin(std::uint8_t cin) {
    switch (cin) {
        case 0x5:
        case 0xF:
            return 1;
        case 0x2:
        case 0x6:
        case 0xC:
        case 0xD:
            return 2;
        case 0x3:
        case 0x4:
        case 0x7:
        case 0x8:
        case 0x9:
        case 0xA:
        case 0xB:
        case 0xE:
            return 3;
        default:
            return 0;  // 0 and 1 are reserved
    }
}

}  // namespace

std::vector<MidiPacket> encodeMidi(std::uint8_t cable, std::span<const std::uint8_t> bytes) {
    std::vector<MidiPacket> out;
    // Only the low four bits of cable survive the shift into the high nibble.
    std::uint8_t c = static_cast<std::uint8_t>(cable << 4);
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint8_t status = bytes[i];
        // Real-time bytes and the single-byte system messages travel alone in a packet with code
        // 0xF.
        if (status >= 0xF8 || status == 0xF6 || status == 0xF4 || status == 0xF5) {
            out.push_back({std::uint8_t(c | 0xF), status, 0, 0});
            ++i;
        } else if (status == 0xF0) {
            // System exclusive: three bytes a packet until the end byte.
            std::size_t start = i;
            std::size_t end = i;
            while (end < bytes.size() && bytes[end] != 0xF7) ++end;
            // stop includes the 0xF7 terminator when one is found; without it the exclusive runs
            // to the end of the input.
            std::size_t stop = end < bytes.size() ? end + 1 : end;
            for (std::size_t at = start; at < stop; at += 3) {
                std::size_t n = std::min<std::size_t>(3, stop - at);
                // Only a terminated exclusive marks its last packet: F0 01 02 03 F7 gives a 0x4
                // packet with F0 01 02, then a 0x6 packet with 03 F7. Without a terminator every
                // packet uses 0x4.
                bool last = at + n == stop && end < bytes.size();
                std::uint8_t cin = !last ? 0x4 : n == 1 ? 0x5 : n == 2 ? 0x6 : 0x7;
                MidiPacket p{std::uint8_t(c | cin), 0, 0, 0};
                for (std::size_t k = 0; k < n; ++k) p[1 + k] = bytes[at + k];
                out.push_back(p);
            }
            i = stop;
        } else if (status >= 0x80) {
            // Program change, channel pressure, 0xF1 and 0xF3 take two bytes, a lone 0xF7 takes
            // one, and every other status, including 0xF2, takes three.
            int length =
                (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 || status == 0xF1 || status == 0xF3 ? 2
                : status == 0xF7                                                                       ? 1
                                                                                                       : 3;
            // The loop ends here, so no bytes after the short message are encoded either.
            if (i + length > bytes.size()) break;  // cut short: dropped
            // System messages pick a code by length; channel messages use the status high nibble,
            // so a 0x90 note-on gets code 0x9.
            std::uint8_t cin = status >= 0xF0 ? (length == 2   ? 0x2
                                                 : length == 3 ? 0x3
                                                               : 0x5)
                                              : std::uint8_t(status >> 4);
            MidiPacket p{std::uint8_t(c | cin), 0, 0, 0};
            for (int k = 0; k < length; ++k) p[1 + k] = bytes[i + k];
            out.push_back(p);
            i += length;
        } else {
            ++i;  // a stray data byte
        }
    }
    return out;
}

MidiMessage decodeMidiPacket(const MidiPacket& packet) {
    MidiMessage m;
    m.cable = packet[0] >> 4;
    // Reserved codes give a count of 0 and hence an empty message.
    int n = bytesForCin(packet[0] & 0xF);
    m.bytes.assign(packet.begin() + 1, packet.begin() + 1 + n);
    return m;
}

std::string midiText(std::span<const MidiMessage> messages) {
    std::string text;
    // Starting at -1 forces a cable prefix before the first message: cable 0 messages 90 3c 7f and
    // 80 3c 00, then cable 1 message f8, give "0: 90 3c 7f 80 3c 00 | 1: f8".
    int cable = -1;
    for (const MidiMessage& m : messages) {
        if (m.cable != cable) {
            if (cable >= 0) text += " |";
            cable = m.cable;
            text += (text.empty() ? "" : " ") + std::to_string(cable) + ":";
        }
        for (std::uint8_t byte : m.bytes) {
            // Four chars hold the space, two hex digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", byte);
            text += hex;
        }
    }
    // Only an empty message list yields "nothing"; any message at least adds its cable prefix.
    return text.empty() ? "nothing" : text;
}

std::optional<std::uint8_t> midiByteFromHex(const std::string& text) {
    // Only one or two hex digits pass, so the value fits in a byte, and the signs, spaces and 0x
    // prefixes strtoul would accept are refused.
    if (text.empty() || text.size() > 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
        (text.size() == 2 && !std::isxdigit(static_cast<unsigned char>(text[1]))))
        return std::nullopt;
    return static_cast<std::uint8_t>(std::strtoul(text.c_str(), nullptr, 16));
}

}  // namespace hv::device
