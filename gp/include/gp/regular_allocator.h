// Block pools: equally sized elements handed out from chunks of many slots. A slot costs a few
// pointer operations to take or return; chunks grow geometrically up to a cap, and a chunk that
// empties is given back, except the first one, so a load that falls to zero keeps its first chunk.
// The pool does not lock: its users hold the pool's own lock around every call.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace HV::GP {

// The one exception the library lets through: a pool that cannot grow.
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace HV::GP

namespace HV::GP::DETAIL {

// The two memory operations a pool needs, so a pool can take its chunks from elsewhere.
class RegularAllocatorBase {
public:
    // Memory for one chunk; null or std::bad_alloc on failure.
    virtual void* allocate(std::size_t bytes) = 0;
    virtual void free(void* chunk) = 0;
    virtual ~RegularAllocatorBase() = default;
};

// The pool proper: chunks, the available list and the slot chains.
class TURegularAllocatorWT : public RegularAllocatorBase {
public:
    static constexpr std::size_t kSlotHeaderSize = 8;
    static constexpr std::size_t kChunkHeaderSize = 56;

    struct Chunk;

    TURegularAllocatorWT() = default;
    TURegularAllocatorWT(const TURegularAllocatorWT&) = delete;
    TURegularAllocatorWT& operator=(const TURegularAllocatorWT&) = delete;
    // Chunks still held are not freed here: releaseAll is the owner's job (the derived class's
    // free is gone by the time this destructor runs).
    ~TURegularAllocatorWT() override = default;

    // Sets the sizes and allocates the first chunk, unless the pool is configured already (then it
    // keeps its chunks). Throws std::bad_alloc when the first chunk cannot be had.
    void configure(std::size_t elementSize, std::size_t firstChunkCount, std::size_t chunkCountCap);

    // An element; std::bad_alloc ("bad allocation") when no slot is free and no chunk can be added.
    void* getBlock();
    // Returns an element taken from this pool; null does nothing.
    void putBlock(void* element);
    // Adds a chunk of the next chunk count; null when memory cannot be had.
    Chunk* grow();
    // Frees every chunk, also those with elements in use, and forgets the configuration.
    void releaseAll();

    bool configured() const { return configured_; }
    std::size_t elementSize() const { return elementSize_; }
    std::size_t slotSize() const { return slotSize_; }
    std::size_t nextChunkCount() const { return nextCount_; }

    // Slot counts of the chunks in allocation order, and of the available chunks in list order.
    std::vector<std::size_t> chunkSlotCounts() const;
    std::vector<std::size_t> availableSlotCounts() const;
    // Elements handed out and not returned.
    std::size_t blocksInUse() const;
    // The slot count of the chunk that owns an element in use.
    static std::size_t owningChunkSlotCount(const void* element);
    static const Chunk* owningChunk(const void* element);

private:
    void unlinkAvailable(Chunk* chunk);
    void appendAvailable(Chunk* chunk);

    std::size_t elementSize_ = 0;
    std::size_t slotSize_ = 0;
    std::size_t elementOffset_ = kSlotHeaderSize;
    std::size_t nextCount_ = 0;
    std::size_t largestCount_ = 0;
    std::size_t countCap_ = 0;
    std::size_t headerSize_ = kChunkHeaderSize;
    bool configured_ = false;
    Chunk* chunkHead_ = nullptr;
    Chunk* chunkTail_ = nullptr;
    Chunk* availHead_ = nullptr;
    Chunk* availTail_ = nullptr;
};

class TURegularAllocator : public TURegularAllocatorWT {};

// Kept beside each pool; it has no behaviour of its own.
class TUResourceTracker {};

}  // namespace HV::GP::DETAIL

namespace HV::GP::DA {

// A pool whose chunks come from the global operator new and delete.
class RegularAllocator : public DETAIL::TURegularAllocator {
public:
    void* allocate(std::size_t bytes) override;
    void free(void* chunk) override;
};

}  // namespace HV::GP::DA
