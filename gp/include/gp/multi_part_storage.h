// A sequence of part storages presented as one positioned byte stream: the parts follow each
// other in index order, and a position exactly on the boundary of two parts belongs to the lower
// one (at its end). Subclasses open the parts and know their sizes. Only reading is built.
#pragma once

#include <gp/checked_arithmetic.h>
#include <gp/storage.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace HV::GP {

template <class Part>
class MultiPartStorage : public IStorage {
public:
    static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

    ~MultiPartStorage() override = default;

    bool isOpen() const override { return !parts_.empty(); }

    std::uint32_t read(void* buffer, std::uint32_t length) override;
    // The write side is not built: nothing is written.
    std::uint32_t write(const void*, std::uint32_t) override { return 0; }

    // Opens the part (lazily) and makes it current; false when it cannot be used.
    virtual bool openPart(std::int32_t index) = 0;
    virtual void closePart(std::int32_t index) {
        if (index >= 0 && static_cast<std::size_t>(index) < parts_.size()) parts_[index].reset();
    }
    virtual void close() {
        parts_.clear();
        current_ = -1;
        base_ = 0;
        mode_ = kNoMode;
        state_ = kClosed;
    }
    virtual void flush() {}
    virtual std::int64_t totalSize() {
        std::int64_t total = 0;
        for (std::int32_t i = 0; i < partCount(); ++i) total += partSize(i);
        return total;
    }

    std::int64_t limit1() const { return limit1_; }
    void setLimit1(std::int64_t value) { limit1_ = value; }
    std::int64_t maximumPartSize() const { return maximumPartSize_; }
    void setMaximumPartSize(std::int64_t value) { maximumPartSize_ = value; }
    std::int64_t limit2() const { return limit2_; }
    void setLimit2(std::int64_t value) { limit2_ = value; }

    // The part that holds a position and the position of that part's first byte.
    virtual bool locate(std::int64_t position, std::int32_t& partIndex, std::int64_t& partStart) = 0;
    virtual std::int64_t partCapacity(std::int32_t index) {
        return (mode_ & kWrite) != 0 ? maximumPartSize_ : partSize(index);
    }
    virtual std::int64_t partSize(std::int32_t index) {
        if (index < 0 || index >= partCount() || !parts_[index]) return 0;
        return parts_[index]->size();
    }
    // Sum of the sizes of the lower parts.
    virtual std::int64_t partBase(std::int32_t index) {
        std::int64_t base = 0;
        for (std::int32_t i = 0; i < index && i < partCount(); ++i) base += partSize(i);
        return base;
    }

    std::int32_t partCount() const { return static_cast<std::int32_t>(parts_.size()); }
    std::int32_t currentPart() const { return current_; }

protected:
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, int origin) override;

    // Makes a part current and positions it at its start. A part that cannot be opened leaves
    // part 0 current and the error state.
    bool selectPart(std::int32_t index);

    std::vector<std::unique_ptr<Part>> parts_;
    std::int64_t limit1_ = kUnlimited;
    std::int64_t limit2_ = kUnlimited;
    std::int64_t maximumPartSize_ = kUnlimited;
    std::int64_t base_ = 0;
    std::int32_t current_ = -1;
    bool dirty_ = false;
};

template <class Part>
bool MultiPartStorage<Part>::selectPart(std::int32_t index) {
    if (index < 0 || index >= partCount()) {
        return false;
    }
    if (!parts_[index] && !openPart(index)) {
        current_ = 0;
        base_ = 0;
        state_ = kError;
        return false;
    }
    current_ = index;
    base_ = partBase(index);
    parts_[index]->seek(0, kFromBegin);
    return true;
}

template <class Part>
std::uint32_t MultiPartStorage<Part>::read(void* buffer, std::uint32_t length) {
    if (!isOpen() || !isReadable()) {
        return 0;
    }
    if ((current_ < 0 || current_ >= partCount()) && !selectPart(0)) {
        state_ = kError;
        current_ = -1;
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (current_ >= 0 && current_ < partCount()) {
        Part* part = parts_[current_].get();
        if (part == nullptr) {
            state_ = kError;
            return done;
        }
        const std::int64_t position = part->tell();
        const std::int64_t remaining =
            position < 0 ? 0 : std::max<std::int64_t>(0, partSize(current_) - position);
        const std::uint32_t wanted = length - done;
        if (remaining >= wanted) {
            const std::uint32_t count = part->read(out + done, wanted);
            done += count;
            if (count < wanted) {
                state_ = kError;
            } else {
                const bool atEnd = current_ == partCount() - 1 && remaining == wanted;
                state_ = atEnd ? kEndOfData : kOk;
            }
            return done;
        }
        if (remaining == 0) {
            if (current_ + 1 >= partCount()) {
                state_ = kEndOfData;
                return done;
            }
            if (!selectPart(current_ + 1)) {
                state_ = kError;
                current_ = -1;
                return done;
            }
            continue;
        }
        const auto piece = static_cast<std::uint32_t>(remaining);
        const std::uint32_t count = part->read(out + done, piece);
        done += count;
        if (count < piece) {
            state_ = kError;
            return done;
        }
        // The next round moves on to the next part, or ends the data after the last one.
    }
    return done;
}

template <class Part>
std::int64_t MultiPartStorage<Part>::doTell() {
    if (current_ < 0 || current_ >= partCount()) {
        state_ = kError;
        return -1;
    }
    if (!parts_[current_]) {
        return 0;
    }
    const std::int64_t position = parts_[current_]->tell();
    return position < 0 ? -1 : position + base_;
}

template <class Part>
void MultiPartStorage<Part>::doSeek(std::int64_t offset, int origin) {
    if (!isOpen()) {
        return;
    }
    std::int64_t target;
    bool overflow = false;
    switch (origin) {
        case kFromBegin:
            target = offset;
            break;
        case kFromCurrent: {
            const std::int64_t position = doTell();
            overflow = position < 0 || DETAIL::addOverflows(position, offset, &target);
            break;
        }
        case kFromEnd:
            // `offset` bytes before the end.
            overflow = DETAIL::subtractOverflows(totalSize(), offset, &target);
            break;
        default:
            return;
    }
    if (overflow || target < 0) {
        state_ = kError;
        return;
    }
    if (target == 0) {
        if (selectPart(0) && state_ == kError) state_ = kOk;
        return;
    }
    std::int64_t end = 0;
    for (std::int32_t i = 0; i < partCount(); ++i) {
        if (!parts_[i] && !openPart(i)) {
            state_ = kError;
            return;
        }
        const std::int64_t size = partSize(i);
        if (size <= 0) {
            state_ = kError;
            return;
        }
        const std::int64_t start = end;
        end += size;
        if (end >= target) {
            current_ = i;
            base_ = start;
            parts_[i]->seek(target - start, kFromBegin);
            if (!parts_[i]->isReadable()) {
                state_ = kError;
            } else if (state_ != kOk && state_ != kEndOfData) {
                state_ = kOk;
            }
            return;
        }
    }
    state_ = kError;
}

}  // namespace HV::GP
