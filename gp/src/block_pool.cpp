#include <gp/block_pool.h>

namespace HV::GP::DETAIL {

namespace {

class PoolLock {
public:
    explicit PoolLock(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~PoolLock() { LeaveCriticalSection(&lock_); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

}  // namespace

void BlockPool::start(std::size_t elementSize, std::size_t firstChunkCount, std::size_t chunkCountCap) {
    if (!lockInitialised) {
        InitializeCriticalSection(&lock);
        lockInitialised = true;
    }
    allocator.configure(elementSize, firstChunkCount, chunkCountCap);
}

void BlockPool::stop() {
    allocator.releaseAll();
    if (lockInitialised) {
        DeleteCriticalSection(&lock);
        lockInitialised = false;
    }
}

void* BlockPool::take() {
    PoolLock held(lock);
    return allocator.getBlock();
}

void BlockPool::give(void* element) {
    if (element == nullptr) return;
    PoolLock held(lock);
    allocator.putBlock(element);
}

}  // namespace HV::GP::DETAIL
