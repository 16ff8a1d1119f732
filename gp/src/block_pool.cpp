#include <gp/block_pool.h>

#include <gp/section_hold.h>

namespace HV::GP::DETAIL {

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
    SectionHold held(lock);
    return allocator.getBlock();
}

void BlockPool::give(void* element) {
    if (element == nullptr) return;
    SectionHold held(lock);
    allocator.putBlock(element);
}

}  // namespace HV::GP::DETAIL
