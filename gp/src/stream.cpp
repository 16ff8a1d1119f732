#include <gp/stream.h>

namespace HV::GP {

std::uint32_t Stream::read(void* buffer, std::uint32_t length) {
    return storage_ != nullptr ? storage_->read(buffer, length) : 0;
}

std::uint32_t Stream::readValue(unsigned size) {
    std::uint8_t bytes[4] = {};
    if (read(bytes, size) != size) return 0;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned shift = byteOrder_ == kStoredOrder ? 8 * i : 8 * (size - 1 - i);
        value |= static_cast<std::uint32_t>(bytes[i]) << shift;
    }
    return value;
}

std::uint32_t Stream::writeValue(std::uint32_t value, unsigned size) {
    if (storage_ == nullptr) return 0;
    std::uint8_t bytes[4];
    for (unsigned i = 0; i < size; ++i) {
        const unsigned shift = byteOrder_ == kStoredOrder ? 8 * i : 8 * (size - 1 - i);
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
    return storage_->write(bytes, size);
}

std::uint8_t Stream::readUInt8() {
    return static_cast<std::uint8_t>(readValue(1));
}

std::uint16_t Stream::readUInt16() {
    return static_cast<std::uint16_t>(readValue(2));
}

std::uint32_t Stream::readUInt32() {
    return readValue(4);
}

std::int32_t Stream::readInt32() {
    return static_cast<std::int32_t>(readValue(4));
}

std::uint32_t Stream::writeBool(bool value) {
    return writeValue(value ? 1 : 0, 1);
}

std::uint32_t Stream::writeUInt32(std::uint32_t value) {
    return writeValue(value, 4);
}

std::uint32_t Stream::writeInt32(std::int32_t value) {
    return writeValue(static_cast<std::uint32_t>(value), 4);
}

}  // namespace HV::GP
