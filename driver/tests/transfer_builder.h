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

    explicit TransferBuilder(ULONG sliceBytes = 0) : m_sliceBytes(sliceBytes) {}

    // An input packet holding `bytes` at the next offset.
    TransferBuilder& received(const std::vector<UCHAR>& bytes, LONG status = 0) {
        m_packets.push_back({ULONG(m_data.size()), ULONG(bytes.size()), status});
        m_data.insert(m_data.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // An output packet of `length` bytes at the next offset.
    TransferBuilder& toSend(ULONG length) {
        m_packets.push_back({ULONG(m_data.size()), length, -1});
        m_data.resize(m_data.size() + length, 0xEE);
        return *this;
    }

    // A packet descriptor as the peer states it, whatever the slice holds.
    TransferBuilder& claimed(ULONG offset, ULONG length, LONG status = 0) {
        m_packets.push_back({offset, length, status});
        return *this;
    }

    IsocTransfer& transfer() {
        const ULONG slice = m_sliceBytes ? m_sliceBytes : ULONG(m_data.size());
        if (m_data.size() < slice) m_data.resize(slice, 0);
        m_storage = m_data;
        m_storage.resize(slice);
        m_storage.resize(slice + kGuardBytes, kGuard);
        ULONG total = 0;
        for (const auto& packet : m_packets) total += packet.length;
        m_transfer = IsocTransfer{};
        m_transfer.buffer = m_storage.data();
        m_transfer.bufferSize = slice;
        m_transfer.transferLength = total;
        m_transfer.startFrame = 1234;
        m_transfer.packetCount = ULONG(m_packets.size());
        m_transfer.packets = m_packets.data();
        return m_transfer;
    }

    // The slice as the formats left it.
    std::vector<UCHAR> bytes() const {
        return {m_storage.begin(), m_storage.begin() + m_transfer.bufferSize};
    }
    bool guardIntact() const {
        for (std::size_t i = m_transfer.bufferSize; i < m_storage.size(); ++i) {
            if (m_storage[i] != kGuard) return false;
        }
        return true;
    }

private:
    ULONG m_sliceBytes;
    std::vector<UCHAR> m_data;
    std::vector<IsocPacket> m_packets;
    std::vector<UCHAR> m_storage;
    IsocTransfer m_transfer;
};
