// A read-write lock that favours the writer: once a writer asks, new readers wait until it is
// done. Readers that find the lock free only change one word; readers and the writer block on the
// foundation library's semaphore and event. Not recursive for readers against the writer.
#pragma once

#include <gp/critical_section.h>
#include <gp/event.h>
#include <gp/semaphore.h>

#include <atomic>
#include <cstdint>

namespace HV::HWA2::DETAIL {

class ReadWriteLock {
public:
    // The word: bits 0-15 readers holding, bits 16-29 readers waiting, bit 30 a writer holds or waits.
    static constexpr std::uint32_t kReaderMask = 0x0000FFFF;
    static constexpr std::uint32_t kWaitingOne = 0x00010000;
    static constexpr std::uint32_t kWaitingMask = 0x3FFF0000;
    static constexpr std::uint32_t kWriterBit = 0x40000000;

    // The writers' critical section comes from the foundation library's pool, so the library must
    // run; false when it does not (the lock is then unusable).
    ReadWriteLock();
    ~ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    bool valid() const {
        return writers_.created() && wakeWriter_.handle() != nullptr && readers_.handle() != nullptr;
    }

    void lockShared();
    void unlockShared();
    void lock();
    void unlock();

    std::uint32_t word() const { return word_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> word_{0};
    GP::Event wakeWriter_;
    GP::Semaphore readers_;
    GP::CriticalSection writers_;
};

class SharedHold {
public:
    explicit SharedHold(ReadWriteLock& lock) : lock_(lock) { lock_.lockShared(); }
    ~SharedHold() { lock_.unlockShared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    ReadWriteLock& lock_;
};

class ExclusiveHold {
public:
    explicit ExclusiveHold(ReadWriteLock& lock) : lock_(lock) { lock_.lock(); }
    ~ExclusiveHold() { lock_.unlock(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    ReadWriteLock& lock_;
};

}  // namespace HV::HWA2::DETAIL
