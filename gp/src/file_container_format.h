// The byte layout of file containers: metadata records, block headers and entry records, all
// little-endian. Decoding only: nothing here trusts a count or an offset; the readers check them
// against the stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace HV::GP::ContainerFormat {

inline constexpr std::size_t kMarkerSize = 16;
inline constexpr char kMetadataMarker[] = "/\\ HV FC MTD  /\\";
inline constexpr char kTocMarker[] = "/\\ HV FC TOC  /\\";
static_assert(sizeof(kMetadataMarker) == kMarkerSize + 1 && sizeof(kTocMarker) == kMarkerSize + 1);

inline constexpr std::uint32_t kMetadataSize = 256;
inline constexpr std::uint32_t kShortRecordSize = 160;
inline constexpr std::uint32_t kLongRecordSize = 640;
inline constexpr std::uint32_t kIdEntrySize = 8;

inline constexpr std::uint32_t kMetadataName = 1;
inline constexpr std::uint32_t kMetadataPartInfo = 2;
inline constexpr std::uint32_t kFlagIdTable = 1;

// Field offsets.
inline constexpr std::size_t kMetadataNameOffset = 66;
inline constexpr std::size_t kMetadataNameUnits = 32;
inline constexpr std::size_t kMetadataTypeOffset = 132;
inline constexpr std::size_t kMetadataMaximumPartSizeOffset = 136;
inline constexpr std::size_t kMetadataPartCountOffset = 144;
inline constexpr std::size_t kMetadataPayloadOffset = 148;
inline constexpr std::size_t kHeaderMarkerOffset = 32;
inline constexpr std::size_t kEntryNameOffset = 32;

inline std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t u64(const std::uint8_t* p) {
    return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32;
}

// A zero-terminated UTF-16 text of at most `units` units (the whole field when no zero ends it).
inline std::u16string text16(const std::uint8_t* p, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

inline std::uint32_t recordSize(std::uint32_t layout) {
    return layout == 1 ? kLongRecordSize : kShortRecordSize;
}

inline bool isMetadata(const std::uint8_t* record) {
    return std::memcmp(record, kMetadataMarker, kMarkerSize) == 0;
}

struct BlockHeader {
    std::uint32_t layout = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t flags = 0;
    std::uint64_t dataSize = 0;
};

// The checks a block header must pass: field 4 zero, eight 0xF0 bytes, the TOC marker.
inline bool decodeHeader(const std::uint8_t* record, BlockHeader& out) {
    if (u32(record + 4) != 0) return false;
    for (int i = 8; i < 16; ++i) {
        if (record[i] != 0xF0) return false;
    }
    if (std::memcmp(record + kHeaderMarkerOffset, kTocMarker, kMarkerSize) != 0) return false;
    out.layout = u32(record);
    out.entryCount = u32(record + 16);
    out.flags = u32(record + 20);
    out.dataSize = u64(record + 24);
    return true;
}

struct EntryRecord {
    std::uint64_t offset = 0;
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    std::uint64_t carried1 = 0;
    std::uint64_t carried2 = 0;
    std::u16string name;
};

inline EntryRecord decodeEntry(const std::uint8_t* record, std::uint32_t size) {
    EntryRecord entry;
    entry.offset = u64(record);
    entry.id = u32(record + 8);
    entry.version = u32(record + 12);
    entry.carried1 = u64(record + 16);
    entry.carried2 = u64(record + 24);
    entry.name = text16(record + kEntryNameOffset, (size - kEntryNameOffset) / 2);
    return entry;
}

}  // namespace HV::GP::ContainerFormat
