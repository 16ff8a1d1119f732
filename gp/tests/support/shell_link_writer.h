// Writes minimal shell links (.lnk) for tests: the 76-byte header and the link information with
// a volume record and the target as an ASCII local base path, as the shell writes them for local
// files.
#pragma once

#include "run_command.h"

#include <cstdint>
#include <string>

namespace HV::GP::test {

inline void writeShellLink(const std::string& linkFile, const std::string& target, std::uint32_t attributes) {
    std::string out;
    auto u16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<char>(v));
        out.push_back(static_cast<char>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    u32(0x4C);
    out += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46",
                       16);  // the link class
    u32(0x02 | 0x80);        // link information, Unicode strings
    u32(attributes);
    for (int i = 0; i < 6; ++i) u32(0);  // times
    u32(0);                              // file size
    u32(0);                              // icon
    u32(1);                              // show normal
    u16(0);                              // hot key
    u16(0);
    u32(0);
    u32(0);

    const std::uint32_t headerSize = 0x1C;
    const std::uint32_t volumeSize = 0x11;
    const std::uint32_t baseAt = headerSize + volumeSize;
    const std::uint32_t suffixAt = baseAt + static_cast<std::uint32_t>(target.size()) + 1;
    u32(suffixAt + 1);  // link information size
    u32(headerSize);
    u32(1);  // volume and local base path
    u32(headerSize);
    u32(baseAt);
    u32(0);  // no network path
    u32(suffixAt);
    u32(volumeSize);
    u32(3);  // fixed drive
    u32(0x0BADCAFE);
    u32(0x10);
    out.push_back('\0');  // empty volume label
    out += target;
    out.push_back('\0');
    out.push_back('\0');  // empty common path suffix
    u32(0);               // no extra data
    writeFile(linkFile, out);
}

}  // namespace HV::GP::test
