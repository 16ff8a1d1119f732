// A window [offset, offset + length) of another storage, shown as a storage of its own whose
// positions start at 0. Length 0 leaves the window open above. Reads and writes never leave it.
#pragma once

#include <gp/storage.h>

namespace HV::GP {

class RangeLimitingStorage : public IStorage {
public:
    RangeLimitingStorage() = default;
    ~RangeLimitingStorage() override;

    // The inner storage must already stand inside the window. On failure an owned inner storage
    // is deleted and this storage stays closed.
    bool init(std::int64_t offset, std::int64_t length, IStorage* inner, bool owns);

    IStorage* inner() const { return inner_; }
    std::int64_t rangeOffset() const { return offset_; }
    std::int64_t rangeLength() const { return length_; }

    std::uint32_t read(void* buffer, std::uint32_t length) override;
    std::uint32_t write(const void* buffer, std::uint32_t length) override;

protected:
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, int origin) override;

    // Forgets the inner storage without deleting it and closes this storage.
    void detach();

private:
    bool insideRange(std::int64_t position) const;
    // Bytes from `position` to the window's end, capped at `length`; 0 outside the window.
    std::uint32_t roomAt(std::int64_t position, std::uint32_t length) const;

    IStorage* inner_ = nullptr;
    bool owns_ = false;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
};

}  // namespace HV::GP
