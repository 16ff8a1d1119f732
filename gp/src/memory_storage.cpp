#include <gp/memory_storage.h>

#include <gp/checked_arithmetic.h>

#include <cstring>

namespace HV::GP {

MemoryStorage::MemoryStorage(void* block, std::uint64_t size)
    : block_(static_cast<const std::uint8_t*>(block)),
      writable_(static_cast<std::uint8_t*>(block)),
      size_(size) {
    mode_ = kRead;
    state_ = kOk;
}

MemoryStorage::MemoryStorage(const void* block, std::uint64_t size)
    : block_(static_cast<const std::uint8_t*>(block)), size_(size) {
    mode_ = kRead;
    state_ = kOk;
}

std::uint32_t MemoryStorage::read(void* buffer, std::uint32_t length) {
    if (!isReadable()) return 0;
    return transfer(buffer, block_ + offset_, length);
}

std::uint32_t MemoryStorage::write(const void* buffer, std::uint32_t length) {
    if (!isReadable()) return 0;
    if (writable_ == nullptr) {
        state_ = kError;
        return 0;
    }
    return transfer(writable_ + offset_, buffer, length);
}

std::uint32_t MemoryStorage::transfer(void* to, const void* from, std::uint32_t length) {
    std::uint64_t count = length;
    if (count > size_ - offset_) {
        count = size_ - offset_;
        state_ = kError;
    }
    if (count != 0) std::memcpy(to, from, count);
    offset_ += count;
    if (offset_ >= size_ && state_ != kError) state_ = kEndOfData;
    return static_cast<std::uint32_t>(count);
}

std::int64_t MemoryStorage::doTell() {
    return isOpen() ? static_cast<std::int64_t>(offset_) : -1;
}

void MemoryStorage::doSeek(std::int64_t offset, int origin) {
    if (!isOpen() || (origin == kFromCurrent && !isReadable())) return;
    std::int64_t from;
    switch (origin) {
        case kFromBegin:
            from = 0;
            break;
        case kFromCurrent:
            from = static_cast<std::int64_t>(offset_);
            break;
        case kFromEnd:
            from = static_cast<std::int64_t>(size_);
            break;
        default:
            return;
    }
    std::int64_t target;
    if (DETAIL::addOverflows(from, offset, &target) || target < 0 ||
        static_cast<std::uint64_t>(target) > size_) {
        state_ = kError;
        return;
    }
    offset_ = static_cast<std::uint64_t>(target);
    state_ = offset_ == size_ ? kEndOfData : kOk;
}

}  // namespace HV::GP
