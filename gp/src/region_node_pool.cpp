#include "region_node_pool.h"

#include <new>

namespace HV::GP::DETAIL {

RegionNodePool& RegionNodePool::instance() {
    static RegionNodePool pool;
    return pool;
}

RegionNodePool::Chunk* RegionNodePool::grow() {
    void* memory = ::operator new(kChunkBytes, std::align_val_t(kChunkBytes));
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = chunks_;
    chunk->freeCount = kSlots - kHeaderSlots;
    for (uint64_t& w : chunk->bits) w = ~uint64_t{0};
    for (std::size_t slot = 0; slot < kHeaderSlots; ++slot)
        chunk->bits[slot / 64] &= ~(uint64_t{1} << (slot % 64));
    chunks_ = chunk;
    return chunk;
}

void RegionNodePool::startAt(Chunk* chunk) {
    current_ = chunk;
    cursor_ = chunk->bits;
    cursorEnd_ = chunk->bits + kWords;
}

RegionNode* RegionNodePool::takeFromNextChunk() {
    // Sweep on through the chunks in list order, wrapping round once, to the next with a free slot.
    Chunk* start = current_ ? current_ : chunks_;
    Chunk* c = start;
    if (c) {
        do {
            c = c->next ? c->next : chunks_;
            if (c->freeCount) {
                startAt(c);
                return take();
            }
        } while (c != start);
    }
    startAt(grow());
    return take();
}

void RegionNodePool::releaseAll() {
    while (chunks_) {
        Chunk* next = chunks_->next;
        ::operator delete(chunks_, std::align_val_t(kChunkBytes));
        chunks_ = next;
    }
    current_ = nullptr;
    cursor_ = cursorEnd_ = nullptr;
}

void RegionNodePool::acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (uses_++ == 0 && !chunks_) startAt(grow());
}

void RegionNodePool::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (uses_ <= 0) return;
    if (--uses_ == 0) releaseAll();
}

std::size_t RegionNodePool::chunkCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (Chunk* c = chunks_; c; c = c->next) ++n;
    return n;
}

std::size_t RegionNodePool::freeCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (Chunk* c = chunks_; c; c = c->next) n += c->freeCount;
    return n;
}

}  // namespace HV::GP::DETAIL
