// A storage over a memory block the caller owns. It never grows and never frees the block; a
// block given as const is never written.
#pragma once

#include <gp/storage.h>

namespace HV::GP {

class MemoryStorage : public IStorage {
public:
    MemoryStorage() = default;
    // Open at once (mode read, state ok), positioned at 0.
    MemoryStorage(void* block, std::uint64_t size);
    MemoryStorage(const void* block, std::uint64_t size);

    std::uint64_t size() const { return size_; }

    std::uint32_t read(void* buffer, std::uint32_t length) override;
    std::uint32_t write(const void* buffer, std::uint32_t length) override;

protected:
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, int origin) override;

private:
    // Copies up to `length` bytes at the offset (clamped to the block), moving the offset and state.
    std::uint32_t transfer(void* to, const void* from, std::uint32_t length);

    const std::uint8_t* block_ = nullptr;
    std::uint8_t* writable_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
};

}  // namespace HV::GP
