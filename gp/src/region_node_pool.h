#pragma once

// Storage of region nodes. This is the only place that knows where nodes live and how they are
// locked: region code takes and returns nodes through a NodeSession and nothing else, so the
// storage can move onto the library's own block pool without touching the region algorithms.

#include <cstddef>
#include <mutex>

#include <gp/Region.h>

namespace HV::GP::DETAIL {

using RegionNode = Region::Node;

// One process-wide free list of nodes carved from chunks that double in size. Chunks are kept
// until the last user releases the pool.
class RegionNodePool {
public:
    static RegionNodePool& instance();

    void acquire();
    void release();

    // Everything below runs with the lock held (see NodeSession).
    std::mutex& mutex() { return mutex_; }

    RegionNode* take()
    {
        RegionNode* node = free_;
        if (!node) node = grow();
        free_ = node->next;
        return node;
    }

    void give(RegionNode* node)
    {
        node->next = free_;
        free_ = node;
    }

    // Returns a whole list in one step; it must be linked first to last through `next`.
    void giveChain(RegionNode* first, RegionNode* last)
    {
        last->next = free_;
        free_ = first;
    }

    // Diagnostics for tests: chunks held and nodes currently on the free list.
    std::size_t chunkCount();
    std::size_t freeCount();

private:
    struct Chunk;

    RegionNode* grow();  // throws std::bad_alloc when no memory is left
    void releaseAll();

    std::mutex mutex_;
    RegionNode* free_ = nullptr;
    Chunk* chunks_ = nullptr;
    std::size_t nextChunkNodes_ = 0;
    int uses_ = 0;
};

// Holds the pool lock from the first node taken or returned until the session ends, so one region
// operation locks once however many nodes it moves, and not at all when it moves none. Only one
// session per thread may be open at a time.
class NodeSession {
public:
    NodeSession() : pool_(RegionNodePool::instance()) {}
    ~NodeSession()
    {
        if (locked_) pool_.mutex().unlock();
    }
    NodeSession(const NodeSession&) = delete;
    NodeSession& operator=(const NodeSession&) = delete;

    RegionNode* take()
    {
        enter();
        return pool_.take();
    }
    void give(RegionNode* node)
    {
        enter();
        pool_.give(node);
    }
    void giveChain(RegionNode* first, RegionNode* last)
    {
        if (!first) return;
        enter();
        pool_.giveChain(first, last);
    }

private:
    void enter()
    {
        if (!locked_) {
            pool_.mutex().lock();
            locked_ = true;
        }
    }

    RegionNodePool& pool_;
    bool locked_ = false;
};

} // namespace HV::GP::DETAIL
