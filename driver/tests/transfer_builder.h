// Builds isochronous transfers for the format tests: a data slice with guard bytes behind it, so
// that a write past the slice shows, and the packet table.
#pragma once

#include <isoc_transfer.h>

#include <cstdint>
#include <vector>

class TransferBuilder {
public:
    static constexpr UCHAR kGuard = 0xA5;
    static constexpr std::size_t kGuardBytes = 64;

    explicit TransferBuilder(ULONG sliceBytes = 0) : sliceBytes_(sliceBytes) {}

    // An input packet holding `bytes` at the next offset.
    TransferBuilder& received(const std::vector<UCHAR>& bytes, LONG status = 0) {
        packets_.push_back({ULONG(data_.size()), ULONG(bytes.size()), status});
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // An output packet of `length` bytes at the next offset.
    TransferBuilder& toSend(ULONG length) {
        packets_.push_back({ULONG(data_.size()), length, -1});
        data_.resize(data_.size() + length, 0xEE);
        return *this;
    }

    // A packet descriptor as the peer states it, whatever the slice holds.
    TransferBuilder& claimed(ULONG offset, ULONG length, LONG status = 0) {
        packets_.push_back({offset, length, status});
        return *this;
    }

    IsocTransfer& transfer() {
        const ULONG slice = sliceBytes_ ? sliceBytes_ : ULONG(data_.size());
        if (data_.size() < slice) data_.resize(slice, 0);
        storage_ = data_;
        storage_.resize(slice);
        storage_.resize(slice + kGuardBytes, kGuard);
        ULONG total = 0;
        for (const auto& packet : packets_) total += packet.length;
        transfer_ = IsocTransfer{};
        transfer_.buffer = storage_.data();
        transfer_.bufferSize = slice;
        transfer_.transferLength = total;
        transfer_.startFrame = 1234;
        transfer_.packetCount = ULONG(packets_.size());
        transfer_.packets = packets_.data();
        return transfer_;
    }

    // The slice as the formats left it.
    std::vector<UCHAR> bytes() const { return {storage_.begin(), storage_.begin() + transfer_.bufferSize}; }
    bool guardIntact() const {
        for (std::size_t i = transfer_.bufferSize; i < storage_.size(); ++i) {
            if (storage_[i] != kGuard) return false;
        }
        return true;
    }

private:
    ULONG sliceBytes_;
    std::vector<UCHAR> data_;
    std::vector<IsocPacket> packets_;
    std::vector<UCHAR> storage_;
    IsocTransfer transfer_;
};
