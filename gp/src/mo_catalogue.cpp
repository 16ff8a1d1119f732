#include <gp/mo_catalogue.h>

#include <cstring>
#include <vector>

namespace HV::GP::DETAIL {

namespace {

// A catalogue written on a machine of the other byte order.
std::uint32_t swapBytes(std::uint32_t v) {
    return v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | v << 24;
}

constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::uint32_t kMagicSwapped = 0xDE120495;

// Reads 32-bit words in the catalogue's byte order, within the bytes at hand.
class WordReader {
public:
    WordReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    void setSwapped(bool swapped) { swapped_ = swapped; }

    bool word(std::size_t offset, std::uint32_t& out) const {
        if (offset > size_ || size_ - offset < 4) return false;
        std::uint32_t v;
        std::memcpy(&v, data_ + offset, 4);
        out = swapped_ ? swapBytes(v) : v;
        return true;
    }

    // A string's bytes up to its first zero byte; false unless the string and the zero byte that
    // follows it lie inside the bytes, as gettext itself requires.
    bool text(std::uint32_t offset, std::uint32_t length, std::string& out) const {
        if (offset >= size_ || size_ - offset <= length) return false;
        const auto* begin = reinterpret_cast<const char*>(data_ + offset);
        const void* zero = std::memchr(begin, 0, length);
        out.assign(begin, zero ? static_cast<const char*>(zero) : begin + length);
        return true;
    }

    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool swapped_ = false;
};

}  // namespace

bool parseMoCatalogue(const std::uint8_t* data, std::size_t size, MoTable& table) {
    if (data == nullptr) return false;
    WordReader reader(data, size);
    std::uint32_t magic = 0;
    if (!reader.word(0, magic)) return false;
    if (magic == kMagicSwapped)
        reader.setSwapped(true);
    else if (magic != kMagic)
        return false;
    std::uint32_t revision = 0, count = 0, keysAt = 0, valuesAt = 0;
    if (!reader.word(4, revision) || revision != 0 || !reader.word(8, count) || !reader.word(12, keysAt) ||
        !reader.word(16, valuesAt) || count == 0)
        return false;
    // Both descriptor tables must lie wholly inside the catalogue before any entry is read, so a
    // huge count ends here instead of in a long loop.
    const std::uint64_t tableBytes = std::uint64_t{count} * 8;
    if (keysAt > size || size - keysAt < tableBytes || valuesAt > size || size - valuesAt < tableBytes)
        return false;
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t keyLength = 0, keyOffset = 0;
        reader.word(keysAt + std::size_t{8} * i, keyLength);
        reader.word(keysAt + std::size_t{8} * i + 4, keyOffset);
        if (keyLength == 0) continue;  // the header
        std::string key;
        std::string value;
        std::uint32_t valueLength = 0, valueOffset = 0;
        reader.word(valuesAt + std::size_t{8} * i, valueLength);
        reader.word(valuesAt + std::size_t{8} * i + 4, valueOffset);
        if (!reader.text(keyOffset, keyLength, key) || !reader.text(valueOffset, valueLength, value))
            return false;
        entries.emplace_back(std::move(key), std::move(value));
    }
    for (auto& [key, value] : entries) table.insert_or_assign(std::move(key), std::move(value));
    return true;
}

}  // namespace HV::GP::DETAIL
