#pragma once

// Storage of region nodes. This is the only place that knows where nodes live and how they are
// locked: region code takes and returns nodes through a NodeSession and nothing else, so the
// storage can move onto the library's own block pool without touching the region algorithms.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <gp/region.h>

namespace HV::GP::DETAIL {

using RegionNode = Region::Node;

// One process-wide pool of nodes in fixed, aligned chunks, each with a bitmap of its free slots.
// Nodes are handed out in address order from a cursor that sweeps the chunks (next fit), so the
// nodes of a region built in one go lie close together and in list order however long the process
// has been freeing and taking nodes; walking such a list runs at the speed of an array. Chunks
// are kept until the last user releases the pool.
class RegionNodePool {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 18;
    static constexpr std::size_t kSlots = kChunkBytes / sizeof(RegionNode);
    static constexpr std::size_t kWords = kSlots / 64;

    static RegionNodePool& instance();

    void acquire();
    void release();

    // Everything below runs with the lock held (see NodeSession).
    std::mutex& mutex() { return mutex_; }

    RegionNode* take() {
        while (cursor_ != cursorEnd_) {
            const uint64_t bits = *cursor_;
            if (bits) {
                *cursor_ = bits & (bits - 1);
                --current_->freeCount;
                const std::size_t slot =
                    std::size_t(cursor_ - current_->bits) * 64 + std::size_t(std::countr_zero(bits));
                return reinterpret_cast<RegionNode*>(reinterpret_cast<char*>(current_) +
                                                     slot * sizeof(RegionNode));
            }
            ++cursor_;
        }
        return takeFromNextChunk();
    }

    void give(RegionNode* node) {
        Chunk* chunk = chunkOf(node);
        const std::size_t slot = slotOf(node);
        chunk->bits[slot / 64] |= uint64_t{1} << (slot % 64);
        ++chunk->freeCount;
    }

    // Returns the nodes from `first` through `last`, linked through `next`.
    void giveChain(RegionNode* first, RegionNode* last) {
        // Counted per run of nodes in one chunk rather than node by node.
        Chunk* chunk = chunkOf(first);
        std::size_t freed = 0;
        for (RegionNode* n = first;;) {
            RegionNode* next = n->next;
            Chunk* c = chunkOf(n);
            if (c != chunk) {
                chunk->freeCount += freed;
                chunk = c;
                freed = 0;
            }
            const std::size_t slot = slotOf(n);
            c->bits[slot / 64] |= uint64_t{1} << (slot % 64);
            ++freed;
            if (n == last) break;
            n = next;
        }
        chunk->freeCount += freed;
    }

    // Diagnostics for tests: chunks held and nodes free in them.
    std::size_t chunkCount();
    std::size_t freeCount();

private:
    // Lies at the start of its chunk; the slots it covers are never free.
    struct Chunk {
        Chunk* next;
        std::size_t freeCount;
        uint64_t bits[kWords];  // 1 = free
    };
    static constexpr std::size_t kHeaderSlots = (sizeof(Chunk) + sizeof(RegionNode) - 1) / sizeof(RegionNode);

    static Chunk* chunkOf(const RegionNode* node) {
        return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(node) & ~uintptr_t(kChunkBytes - 1));
    }
    static std::size_t slotOf(const RegionNode* node) {
        return (reinterpret_cast<uintptr_t>(node) & (kChunkBytes - 1)) / sizeof(RegionNode);
    }

    RegionNode* takeFromNextChunk();  // grows the pool when every chunk is full
    void startAt(Chunk* chunk);
    Chunk* grow();  // throws std::bad_alloc when no memory is left
    void releaseAll();

    std::mutex mutex_;
    Chunk* chunks_ = nullptr;
    Chunk* current_ = nullptr;
    uint64_t* cursor_ = nullptr;
    uint64_t* cursorEnd_ = nullptr;
    int uses_ = 0;
};

// Holds the pool lock from the first node taken or returned until the session ends, so one region
// operation locks once however many nodes it moves, and not at all when it moves none. Only one
// session per thread may be open at a time.
class NodeSession {
public:
    NodeSession() : pool_(RegionNodePool::instance()) {}
    ~NodeSession() {
        if (locked_) pool_.mutex().unlock();
    }
    NodeSession(const NodeSession&) = delete;
    NodeSession& operator=(const NodeSession&) = delete;

    RegionNode* take() {
        enter();
        return pool_.take();
    }
    void give(RegionNode* node) {
        enter();
        pool_.give(node);
    }
    void giveChain(RegionNode* first, RegionNode* last) {
        if (!first) return;
        enter();
        pool_.giveChain(first, last);
    }

private:
    void enter() {
        if (!locked_) {
            pool_.mutex().lock();
            locked_ = true;
        }
    }

    RegionNodePool& pool_;
    bool locked_ = false;
};

}  // namespace HV::GP::DETAIL
