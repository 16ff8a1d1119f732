#include "region_node_pool.h"

#include <algorithm>
#include <new>

namespace HV::GP::DETAIL {

namespace {
constexpr std::size_t kFirstChunkNodes = 8192;
constexpr std::size_t kMaxChunkNodes = 6710886;
} // namespace

struct RegionNodePool::Chunk {
    Chunk* next;
    std::size_t nodes;
    // the nodes follow, 16-byte aligned

    RegionNode* first() { return reinterpret_cast<RegionNode*>(this + 1); }
};

RegionNodePool& RegionNodePool::instance()
{
    static RegionNodePool pool;
    return pool;
}

RegionNode* RegionNodePool::grow()
{
    std::size_t nodes = nextChunkNodes_ ? nextChunkNodes_ : kFirstChunkNodes;
    static_assert(sizeof(Chunk) % alignof(RegionNode) == 0);
    void* memory = ::operator new(sizeof(Chunk) + nodes * sizeof(RegionNode));
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = chunks_;
    chunk->nodes = nodes;
    chunks_ = chunk;

    // Chain in address order so that nodes taken one after another lie one after another.
    RegionNode* first = chunk->first();
    for (std::size_t i = 0; i + 1 < nodes; ++i) first[i].next = &first[i + 1];
    first[nodes - 1].next = free_;
    free_ = first;

    nextChunkNodes_ = std::min(nodes * 2, kMaxChunkNodes);
    return free_;
}

void RegionNodePool::releaseAll()
{
    while (chunks_) {
        Chunk* next = chunks_->next;
        ::operator delete(chunks_);
        chunks_ = next;
    }
    free_ = nullptr;
    nextChunkNodes_ = 0;
}

void RegionNodePool::acquire()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (uses_++ == 0 && !chunks_) grow();
}

void RegionNodePool::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (uses_ <= 0) return;
    if (--uses_ == 0) releaseAll();
}

std::size_t RegionNodePool::chunkCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (Chunk* c = chunks_; c; c = c->next) ++n;
    return n;
}

std::size_t RegionNodePool::freeCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (RegionNode* node = free_; node; node = node->next) ++n;
    return n;
}

} // namespace HV::GP::DETAIL
