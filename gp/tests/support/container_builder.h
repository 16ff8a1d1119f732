// Writes file containers for tests, byte by byte from the format's description (little-endian
// numbers, 256-byte metadata records, blocks of a header, an optional id table, n + 1 entry
// records of 160 or 640 bytes and a data area), and splits them into part files.
#pragma once

#include "run_command.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace HV::GP::test {

struct ContainerItem {
    std::u16string name;
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    std::string data;
    std::uint64_t carried1 = 0;
    std::uint64_t carried2 = 0;
};

struct ContainerBlock {
    std::uint32_t layout = 1;  // 1: 640-byte records; anything else: 160-byte records
    bool idTable = false;
    std::vector<ContainerItem> items;
    // The end record's offset: the data size by default; 0 says "to the end of the data area".
    bool endOffsetZero = false;
    // Extra bytes at the end of the data area that no item claims.
    std::size_t slack = 0;
};

struct ContainerMetadata {
    std::uint32_t type = 1;  // 1 name, 2 part information, anything else skipped by readers
    std::u16string name;
    std::uint32_t maximumPartSize = 0;
    std::uint32_t partCount = 0;
    std::string payload;
};

class ContainerBuilder {
public:
    static constexpr std::size_t kMetadataSize = 256;

    ContainerBuilder& metadata(const ContainerMetadata& record) {
        std::string bytes(kMetadataSize, '\0');
        bytes.replace(0, 16, "/\\ HV FC MTD  /\\");
        putText(bytes, 66, record.name, 32);
        putU32(bytes, 132, record.type);
        putU32(bytes, 136, record.maximumPartSize);
        putU32(bytes, 144, record.partCount);
        putU32(bytes, 148, static_cast<std::uint32_t>(record.payload.size()));
        stream_ += bytes + record.payload;
        return *this;
    }
    ContainerBuilder& name(const std::u16string& text) { return metadata({1, text, 0, 0, {}}); }
    ContainerBuilder& partInfo(std::uint32_t parts, std::uint32_t maximumPartSize = 0) {
        return metadata({2, {}, maximumPartSize, parts, {}});
    }

    // Appends a block; returns the position of its header in the logical stream.
    std::size_t block(const ContainerBlock& block) {
        const std::size_t recordSize = block.layout == 1 ? 640 : 160;
        const auto n = static_cast<std::uint32_t>(block.items.size());
        std::string data;
        std::vector<std::uint64_t> offsets;
        for (const auto& item : block.items) {
            offsets.push_back(data.size());
            data += item.data;
        }
        data.append(block.slack, '\xEE');

        std::string header(recordSize, '\0');
        putU32(header, 0, block.layout);
        header.replace(8, 8, std::string(8, '\xF0'));
        putU32(header, 16, n);
        putU32(header, 20, block.idTable ? 1 : 0);
        putU64(header, 24, data.size());
        header.replace(32, 16, "/\\ HV FC TOC  /\\");

        std::string table;
        if (block.idTable) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> byId;  // id, entry index
            for (std::uint32_t i = 0; i < n; ++i) byId.emplace_back(block.items[i].id, i);
            std::stable_sort(byId.begin(), byId.end(), [](auto& a, auto& b) { return a.first < b.first; });
            for (const auto& [id, index] : byId) {
                std::string entry(8, '\0');
                putU32(entry, 0, index);
                putU32(entry, 4, id);
                table += entry;
            }
        }

        std::string entries;
        for (std::uint32_t i = 0; i <= n; ++i) {
            std::string record(recordSize, '\0');
            if (i < n) {
                const auto& item = block.items[i];
                putU64(record, 0, offsets[i]);
                putU32(record, 8, item.id);
                putU32(record, 12, item.version);
                putU64(record, 16, item.carried1);
                putU64(record, 24, item.carried2);
                putText(record, 32, item.name, (recordSize - 32) / 2 - 1);
            } else {
                putU64(record, 0, block.endOffsetZero ? 0 : data.size() - block.slack);
            }
            entries += record;
        }
        const std::size_t position = stream_.size();
        stream_ += header + table + entries + data;
        return position;
    }

    const std::string& bytes() const { return stream_; }
    std::string& bytes() { return stream_; }

    // Writes the logical stream as base.extension and base.part1, base.part2 ... of at most
    // `partSize` bytes each (one file when partSize is 0). Returns the number of files.
    static std::size_t writeParts(const std::string& directory, const std::string& base,
                                  const std::string& extension, const std::string& bytes,
                                  std::size_t partSize = 0) {
        if (partSize == 0) partSize = std::max<std::size_t>(bytes.size(), 1);
        std::size_t index = 0;
        for (std::size_t at = 0; at < bytes.size() || index == 0; at += partSize, ++index) {
            const std::string name =
                index == 0 ? base + "." + extension : base + ".part" + std::to_string(index);
            writeFile(directory + "/" + name, bytes.substr(at, partSize));
        }
        return index;
    }

    static void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
    static void putU64(std::string& bytes, std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
    static void putText(std::string& bytes, std::size_t at, const std::u16string& text,
                        std::size_t maxUnits) {
        const std::size_t units = std::min(text.size(), maxUnits);
        for (std::size_t i = 0; i < units; ++i) {
            bytes[at + 2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[at + 2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
    }

private:
    std::string stream_;
};

}  // namespace HV::GP::test
