/*
 * Keeps one overlapped record per thread id, created on first request and destroyed with the pool.
 */
#include <hwa/detail/overlapped_pool.h>

namespace HV::HWA2::DETAIL {

OverlappedPool::~OverlappedPool() {
    for (auto& [thread, record] : records_) record.destroy();
}

OverlappedRecord* OverlappedPool::get(std::uint32_t threadId) {
    if (!lock_.valid()) return nullptr;
    {
        // The common case, an existing record, needs only a shared hold.
        SharedHold hold(lock_);
        auto it = records_.find(threadId);
        if (it != records_.end()) return &it->second;
    }
    ExclusiveHold hold(lock_);
    // Only this thread adds its own id, so the entry is new.
    auto [it, inserted] = records_.try_emplace(threadId);
    if (!inserted) return &it->second;
    // A record whose events fail is destroyed and erased, so the thread's next call tries again.
    if (!it->second.create(flags_)) {
        it->second.destroy();
        records_.erase(it);
        return nullptr;
    }
    return &it->second;
}

std::size_t OverlappedPool::size() {
    if (!lock_.valid()) return 0;
    SharedHold hold(lock_);
    return records_.size();
}

}  // namespace HV::HWA2::DETAIL
