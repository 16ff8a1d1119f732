// Runs everything that reads a container over one set of container files: opening it whole,
// reading and seeking the logical stream, lookups by name and by id, and opening items through
// subpaths. Shared by the mutation test and the fuzzer; it only has to finish.
#pragma once

#include <gp/file_container_item_storage.h>
#include <gp/file_container_storage.h>
#include <gp/path.h>

#include <cstdint>
#include <string>
#include <vector>

namespace HV::GP::test {

// Subpaths that name items of the generated fixtures, and some that do not.
inline const std::vector<std::u16string>& exerciseSubpaths() {
    static const std::vector<std::u16string> subpaths = {
        u"<logo.png", u"<<12>",     u"<a",   u"<<40>",         u"<big",
        u"<<2>",      u"<font.ttf", u"<x<y", u"<<4294967295>", u"<",
    };
    return subpaths;
}

// Drains a storage in chunks; stops after `limit` bytes so that a wrong size cannot make it run on.
inline std::uint64_t drain(IStorage& storage, std::uint64_t limit) {
    std::vector<std::uint8_t> buffer(4096);
    std::uint64_t total = 0;
    while (total < limit) {
        const std::uint32_t count = storage.read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        total += count;
        if (count < buffer.size()) break;
    }
    return total;
}

// `container` is the Windows path of part 0; `fileBytes` the combined size of the files written,
// which bounds everything read.
inline void exerciseContainer(const std::u16string& container, std::uint64_t fileBytes) {
    const std::uint64_t limit = fileBytes + 4096;
    {
        FileContainerStorage storage;
        if (storage.open(Path(container), FileContainerStorage::kOpenRead, 0,
                         FileContainerStorage::kUnlimited)) {
            drain(storage, limit);
            const std::int64_t total = storage.totalSize();
            for (std::int64_t at : {std::int64_t{0}, total / 3, total - 1, total, total + 1}) {
                storage.seek(at, IStorage::kFromBegin);
                std::uint8_t byte;
                storage.read(&byte, 1);
            }
            storage.seek(7, IStorage::kFromEnd);
            storage.seek(-3, IStorage::kFromCurrent);
            ItemInfo item;
            storage.findByName(u"a", FileContainerParser::kAnyVersion, item);
            storage.findById(12, FileContainerParser::kAnyVersion, item);
            storage.findById(2, 1, item);
            ItemRange range;
            storage.findRangeByName(u"logo.png", FileContainerParser::kAnyVersion, range);
        }
    }
    for (const auto& subpath : exerciseSubpaths()) {
        FileContainerItemStorage item;
        if (item.open(Path(container + subpath), IStorage::kRead, FileStorage::kNoLock)) {
            drain(item, limit);
            item.seek(1, IStorage::kFromEnd);
            item.seek(0, IStorage::kFromBegin);
            drain(item, 5000);
        }
    }
    Path(container + u"<a").getSize();
}

}  // namespace HV::GP::test
