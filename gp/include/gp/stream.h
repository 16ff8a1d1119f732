// Typed values over a storage. Byte order 1 keeps values least significant byte first, as they
// lie in memory here; any other value reverses the bytes of 16- and 32-bit values.
#pragma once

#include <gp/storage.h>

#include <cstdint>

namespace HV::GP {

class Stream {
public:
    static constexpr std::uint32_t kStoredOrder = 1;
    static constexpr std::uint32_t kSwappedOrder = 0;

    explicit Stream(IStorage* storage = nullptr, std::uint32_t byteOrder = kStoredOrder)
        : storage_(storage), byteOrder_(byteOrder) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // 0 without a storage.
    std::uint32_t read(void* buffer, std::uint32_t length);

    // A value the storage could not deliver whole reads as 0 (the storage's state shows why).
    std::uint8_t readUInt8();
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    std::int32_t readInt32();

    // The storage's count of bytes written.
    std::uint32_t writeBool(bool value);
    std::uint32_t writeUInt32(std::uint32_t value);
    std::uint32_t writeInt32(std::int32_t value);

    void setByteOrder(std::uint32_t byteOrder) { byteOrder_ = byteOrder; }
    std::uint32_t byteOrder() const { return byteOrder_; }
    void setStorage(IStorage* storage) { storage_ = storage; }
    IStorage* storage() const { return storage_; }

private:
    // Reads `size` bytes in stored order and assembles them; 0 when short.
    std::uint32_t readValue(unsigned size);
    std::uint32_t writeValue(std::uint32_t value, unsigned size);

    IStorage* storage_;
    std::uint32_t byteOrder_;
};

}  // namespace HV::GP
