#include <gp/range_limiting_storage.h>

#include <gp/checked_arithmetic.h>

namespace HV::GP {

RangeLimitingStorage::~RangeLimitingStorage() {
    if (owns_) delete inner_;
}

bool RangeLimitingStorage::init(std::int64_t offset, std::int64_t length, IStorage* inner, bool owns) {
    if (owns_ && inner_ != inner) delete inner_;
    inner_ = inner;
    owns_ = owns;
    offset_ = offset;
    length_ = length;
    std::int64_t end;
    const bool sound =
        inner != nullptr && offset >= 0 && length >= 0 && !DETAIL::addOverflows(offset, length, &end);
    if (sound) {
        mode_ = inner->mode();
        state_ = kOk;
        if (insideRange(inner->tell())) return true;
    }
    if (owns_) delete inner_;
    inner_ = nullptr;
    owns_ = false;
    mode_ = kNoMode;
    state_ = kClosed;
    return false;
}

void RangeLimitingStorage::detach() {
    inner_ = nullptr;
    owns_ = false;
    mode_ = kNoMode;
    state_ = kClosed;
}

bool RangeLimitingStorage::insideRange(std::int64_t position) const {
    return position >= offset_ && (length_ == 0 || position <= offset_ + length_);
}

std::uint32_t RangeLimitingStorage::roomAt(std::int64_t position, std::uint32_t length) const {
    if (!insideRange(position)) return 0;
    if (length_ == 0) return length;
    const std::int64_t room = offset_ + length_ - position;
    return room < length ? static_cast<std::uint32_t>(room) : length;
}

std::uint32_t RangeLimitingStorage::read(void* buffer, std::uint32_t length) {
    if (!isReadable() || inner_ == nullptr) return 0;
    const std::uint32_t allowed = roomAt(inner_->tell(), length);
    return allowed == 0 ? 0 : inner_->read(buffer, allowed);
}

std::uint32_t RangeLimitingStorage::write(const void* buffer, std::uint32_t length) {
    if (!isReadable() || inner_ == nullptr) return 0;
    // The bytes beyond the window belong to someone else.
    const std::uint32_t allowed = roomAt(inner_->tell(), length);
    return allowed == 0 ? 0 : inner_->write(buffer, allowed);
}

std::int64_t RangeLimitingStorage::doTell() {
    if (inner_ == nullptr) return -1;
    const std::int64_t position = inner_->tell();
    return position >= 0 && insideRange(position) ? position - offset_ : -1;
}

void RangeLimitingStorage::doSeek(std::int64_t offset, int origin) {
    if (inner_ == nullptr) return;
    if (offset < 0 && origin != kFromCurrent) {
        state_ = kError;
        return;
    }
    std::int64_t target;
    switch (origin) {
        case kFromBegin:
            if (DETAIL::addOverflows(offset_, offset, &target)) {
                state_ = kError;
                return;
            }
            inner_->seek(target, kFromBegin);
            break;
        case kFromCurrent:
            inner_->seek(offset, kFromCurrent);
            break;
        case kFromEnd:
            if (length_ == 0) {
                inner_->seek(offset, kFromEnd);
            } else if (offset > length_) {
                state_ = kError;
                return;
            } else {
                inner_->seek(offset_ + length_ - offset, kFromBegin);
            }
            break;
        default:
            return;
    }
    const std::uint32_t innerState = inner_->state();
    if (innerState == kClosed || innerState == kEndOfData || innerState == kError) {
        state_ = innerState;
        return;
    }
    const std::int64_t position = inner_->tell();
    if (!insideRange(position))
        state_ = kError;
    else if (length_ != 0 && position == offset_ + length_)
        state_ = kEndOfData;
    else
        state_ = kOk;
}

}  // namespace HV::GP
