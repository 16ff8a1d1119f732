// A positioned byte store with an explicit state, the one interface through which the user-mode
// libraries read and write bytes. Storages never throw: failures show as the state and as short
// counts. Positions and sizes are 64-bit; one transfer moves at most 2^32 - 1 bytes.
#pragma once

#include <cstdint>

namespace HV::GP {

class IStorage {
public:
    enum Mode : std::uint32_t { kNoMode = 0, kRead = 1, kWrite = 2, kReadWrite = 3 };
    enum State : std::uint32_t { kClosed = 0, kOk = 1, kEndOfData = 2, kError = 3 };
    enum Origin : int { kFromBegin = 0, kFromCurrent = 1, kFromEnd = 2 };

    IStorage() = default;
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;
    virtual ~IStorage() = default;

    virtual bool isOpen() const { return state_ != kClosed; }
    // Number of bytes moved; 0 unless the storage is readable.
    virtual std::uint32_t read(void* buffer, std::uint32_t length) = 0;
    virtual std::uint32_t write(const void* buffer, std::uint32_t length) = 0;
    // The position, or -1.
    virtual std::int64_t tell() { return doTell(); }
    virtual void seek(std::int64_t offset, int origin) { doSeek(offset, origin); }

    std::uint32_t mode() const { return mode_; }
    std::uint32_t state() const { return state_; }
    // Ok or end of data: reads and writes are attempted.
    bool isReadable() const { return state_ == kOk || state_ == kEndOfData; }

protected:
    virtual std::int64_t doTell() = 0;
    virtual void doSeek(std::int64_t offset, int origin) = 0;

    std::uint32_t mode_ = kNoMode;
    std::uint32_t state_ = kClosed;
};

}  // namespace HV::GP
