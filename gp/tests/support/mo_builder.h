// Writes MO catalogues by hand, for the layouts msgfmt will not produce (empty translations,
// repeated keys, broken offsets).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace HV::GP::test {

// One catalogue message: key is the original text and value its translation; the key may be empty,
// as for the header entry above.
struct MoEntry {
    std::string key;
    std::string value;
};

// Lays out a header of seven 32-bit words, then the key table, the value table, and all key texts
// followed by all value texts, each ended by a NUL that the stored lengths leave out. For two
// entries, keys start at 28, values at 44 and texts at 60.
inline std::vector<std::uint8_t> buildMo(const std::vector<MoEntry>& entries, bool bigEndian = false) {
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Big-endian puts the top byte first (shifts 24, 16, 8, 0); otherwise the lowest byte
            // comes first.
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    const auto n = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t keysAt = 28;
    const std::uint32_t valuesAt = keysAt + 8 * n;
    std::uint32_t stringsAt = valuesAt + 8 * n;
    put(0x950412DE);
    put(0);
    put(n);
    put(keysAt);
    put(valuesAt);
    put(0);  // no hash table
    // The hash size is 0, so this offset points at no table; it is set to where the texts begin.
    put(stringsAt);
    std::string strings;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys, values;
    for (const MoEntry& e : entries) {
        keys.emplace_back(static_cast<std::uint32_t>(e.key.size()),
                          stringsAt + static_cast<std::uint32_t>(strings.size()));
        strings += e.key;
        strings.push_back('\0');
    }
    for (const MoEntry& e : entries) {
        values.emplace_back(static_cast<std::uint32_t>(e.value.size()),
                            stringsAt + static_cast<std::uint32_t>(strings.size()));
        strings += e.value;
        strings.push_back('\0');
    }
    // The tables are written only after every text offset is known.
    for (auto [len, off] : keys) {
        put(len);
        put(off);
    }
    for (auto [len, off] : values) {
        put(len);
        put(off);
    }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

// Overwrites the 32-bit little-endian word at a byte offset.
inline void pokeWord(std::vector<std::uint8_t>& mo, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        mo[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace HV::GP::test
