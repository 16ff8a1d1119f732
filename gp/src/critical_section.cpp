#include <gp/critical_section.h>

#include <gp/block_pool.h>

#include <win32/windows.h>

#include <new>

namespace HV::GP {

struct CriticalSection::Block {
    CRITICAL_SECTION section;
    bool initialised;
};

namespace DETAIL {

namespace {

constexpr std::size_t kFirstChunk = 40;
constexpr std::size_t kChunkCap = 365;

BlockPool gPool;

}  // namespace

void startCriticalSectionPool() {
    gPool.start(sizeof(CriticalSection::Block), kFirstChunk, kChunkCap);
}

void stopCriticalSectionPool() {
    gPool.stop();
}

bool criticalSectionPoolRunning() {
    return gPool.lockInitialised && gPool.allocator.configured();
}

std::size_t criticalSectionBlockSize() {
    return sizeof(CriticalSection::Block);
}

std::vector<std::size_t> criticalSectionPoolChunks() {
    return gPool.allocator.chunkSlotCounts();
}

std::size_t criticalSectionBlocksInUse() {
    return gPool.allocator.blocksInUse();
}

}  // namespace DETAIL

bool CriticalSection::create() {
    if (block_ != nullptr) return true;
    if (!DETAIL::criticalSectionPoolRunning()) return false;
    auto* block = static_cast<Block*>(DETAIL::gPool.take());
    block->initialised = false;
    InitializeCriticalSection(&block->section);
    block->initialised = true;
    block_ = block;
    return true;
}

void CriticalSection::destroy() {
    if (block_ == nullptr) return;
    if (block_->initialised) {
        DeleteCriticalSection(&block_->section);
        block_->initialised = false;
    }
    DETAIL::gPool.give(block_);
    block_ = nullptr;
}

void CriticalSection::enter() {
    EnterCriticalSection(&block_->section);
}

void CriticalSection::leave() {
    LeaveCriticalSection(&block_->section);
}

}  // namespace HV::GP
