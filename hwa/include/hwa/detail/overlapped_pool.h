// One overlapped record per calling thread, made on the thread's first request and kept until
// the pool goes (a later thread with the same id reuses it). Lookups of existing records run in
// parallel under read holds; the first request of a thread takes the write hold to add its own.
#pragma once

#include <hwa/detail/overlapped_record.h>
#include <hwa/detail/read_write_lock.h>

#include <cstdint>
#include <map>

namespace HV::HWA2::DETAIL {

class OverlappedPool {
public:
    explicit OverlappedPool(std::uint32_t creationFlags) : flags_(creationFlags) {}
    ~OverlappedPool();
    OverlappedPool(const OverlappedPool&) = delete;
    OverlappedPool& operator=(const OverlappedPool&) = delete;

    // The record of a thread; null when the foundation library does not run (no lock) or an event
    // cannot be made. The record stays where it is until the pool goes.
    OverlappedRecord* get(std::uint32_t threadId);

    std::uint32_t creationFlags() const { return flags_; }
    std::size_t size();

private:
    std::map<std::uint32_t, OverlappedRecord> records_;
    std::uint32_t flags_;
    ReadWriteLock lock_;
};

}  // namespace HV::HWA2::DETAIL
