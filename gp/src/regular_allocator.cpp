#include <gp/regular_allocator.h>

#include <cstdint>
#include <limits>
#include <new>

namespace HV::GP::DETAIL {

struct TURegularAllocatorWT::Chunk {
    Chunk* prev;
    Chunk* next;
    Chunk* prevAvailable;
    Chunk* nextAvailable;
    unsigned char* freeHead;  // slot address; its first 8 bytes link to the next free slot
    std::size_t inUse;
    std::size_t count;
};
static_assert(sizeof(TURegularAllocatorWT::Chunk) == TURegularAllocatorWT::kChunkHeaderSize);

namespace {

// The slot's first 8 bytes: the next free slot while free, the owning chunk while in use.
void* loadLink(const unsigned char* slot) {
    return *reinterpret_cast<void* const*>(slot);
}

void storeLink(unsigned char* slot, void* value) {
    *reinterpret_cast<void**>(slot) = value;
}

}  // namespace

void TURegularAllocatorWT::configure(std::size_t elementSize, std::size_t firstChunkCount,
                                     std::size_t chunkCountCap) {
    if (configured_) return;
    // Slots stay 8-byte aligned so that any element with pointer alignment fits.
    const std::size_t rounded = (elementSize + 7) & ~std::size_t{7};
    elementSize_ = elementSize;
    slotSize_ = rounded + kSlotHeaderSize;
    elementOffset_ = kSlotHeaderSize;
    headerSize_ = kChunkHeaderSize;
    countCap_ = chunkCountCap < 1 ? 1 : chunkCountCap;
    nextCount_ = firstChunkCount < 1 ? 1 : (firstChunkCount > countCap_ ? countCap_ : firstChunkCount);
    largestCount_ = 0;
    chunkHead_ = chunkTail_ = nullptr;
    availHead_ = availTail_ = nullptr;
    if (grow() == nullptr) throw BadAllocation();
    configured_ = true;
}

TURegularAllocatorWT::Chunk* TURegularAllocatorWT::grow() {
    const std::size_t count = nextCount_;
    if (count == 0 || slotSize_ == 0 ||
        count > (std::numeric_limits<std::size_t>::max() - headerSize_) / slotSize_)
        return nullptr;
    const std::size_t bytes = count * slotSize_ + headerSize_;
    void* memory = nullptr;
    try {
        memory = allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (memory == nullptr) return nullptr;
    auto* chunk = static_cast<Chunk*>(memory);
    chunk->inUse = 0;
    chunk->count = count;
    chunk->prev = chunkTail_;
    chunk->next = nullptr;
    if (chunkTail_ != nullptr)
        chunkTail_->next = chunk;
    else
        chunkHead_ = chunk;
    chunkTail_ = chunk;
    chunk->prevAvailable = chunk->nextAvailable = nullptr;
    appendAvailable(chunk);

    // Slot 0 ends the chain and the head is the last slot: slots go out from the end backwards.
    unsigned char* slots = static_cast<unsigned char*>(memory) + headerSize_;
    unsigned char* previous = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* slot = slots + i * slotSize_;
        storeLink(slot, previous);
        previous = slot;
    }
    chunk->freeHead = previous;

    if (count > largestCount_) largestCount_ = count;
    nextCount_ = count > countCap_ / 2 ? countCap_ : count * 2;
    return chunk;
}

void* TURegularAllocatorWT::getBlock() {
    if (availHead_ == nullptr && grow() == nullptr) throw BadAllocation();
    Chunk* chunk = availHead_;
    unsigned char* slot = chunk->freeHead;
    chunk->freeHead = static_cast<unsigned char*>(loadLink(slot));
    storeLink(slot, chunk);
    ++chunk->inUse;
    if (chunk->inUse == chunk->count) unlinkAvailable(chunk);
    return slot + elementOffset_;
}

void TURegularAllocatorWT::putBlock(void* element) {
    if (element == nullptr) return;
    unsigned char* slot = static_cast<unsigned char*>(element) - elementOffset_;
    auto* chunk = static_cast<Chunk*>(loadLink(slot));
    const bool wasFull = chunk->inUse == chunk->count;
    storeLink(slot, chunk->freeHead);
    chunk->freeHead = slot;
    if (wasFull) appendAvailable(chunk);
    --chunk->inUse;
    if (chunk->inUse == 0 && chunk != chunkHead_) {
        // The next chunk gets this size again rather than double it.
        if (chunk->count >= largestCount_) nextCount_ = largestCount_;
        unlinkAvailable(chunk);
        if (chunk->prev != nullptr) chunk->prev->next = chunk->next;
        if (chunk->next != nullptr)
            chunk->next->prev = chunk->prev;
        else
            chunkTail_ = chunk->prev;
        free(chunk);
    }
}

void TURegularAllocatorWT::releaseAll() {
    if (!configured_) return;
    Chunk* chunk = chunkHead_;
    while (chunk != nullptr) {
        Chunk* next = chunk->next;
        free(chunk);
        chunk = next;
    }
    chunkHead_ = chunkTail_ = nullptr;
    availHead_ = availTail_ = nullptr;
    largestCount_ = 0;
    configured_ = false;
}

void TURegularAllocatorWT::appendAvailable(Chunk* chunk) {
    chunk->nextAvailable = nullptr;
    chunk->prevAvailable = availTail_;
    if (availTail_ != nullptr)
        availTail_->nextAvailable = chunk;
    else
        availHead_ = chunk;
    availTail_ = chunk;
}

void TURegularAllocatorWT::unlinkAvailable(Chunk* chunk) {
    if (chunk->prevAvailable != nullptr)
        chunk->prevAvailable->nextAvailable = chunk->nextAvailable;
    else if (availHead_ == chunk)
        availHead_ = chunk->nextAvailable;
    else
        return;  // not in the list
    if (chunk->nextAvailable != nullptr)
        chunk->nextAvailable->prevAvailable = chunk->prevAvailable;
    else
        availTail_ = chunk->prevAvailable;
    chunk->prevAvailable = chunk->nextAvailable = nullptr;
}

std::vector<std::size_t> TURegularAllocatorWT::chunkSlotCounts() const {
    std::vector<std::size_t> counts;
    for (const Chunk* c = chunkHead_; c != nullptr; c = c->next) counts.push_back(c->count);
    return counts;
}

std::vector<std::size_t> TURegularAllocatorWT::availableSlotCounts() const {
    std::vector<std::size_t> counts;
    for (const Chunk* c = availHead_; c != nullptr; c = c->nextAvailable) counts.push_back(c->count);
    return counts;
}

std::size_t TURegularAllocatorWT::blocksInUse() const {
    std::size_t n = 0;
    for (const Chunk* c = chunkHead_; c != nullptr; c = c->next) n += c->inUse;
    return n;
}

const TURegularAllocatorWT::Chunk* TURegularAllocatorWT::owningChunk(const void* element) {
    const unsigned char* slot = static_cast<const unsigned char*>(element) - kSlotHeaderSize;
    return static_cast<const Chunk*>(loadLink(slot));
}

std::size_t TURegularAllocatorWT::owningChunkSlotCount(const void* element) {
    return owningChunk(element)->count;
}

}  // namespace HV::GP::DETAIL

namespace HV::GP::DA {

void* RegularAllocator::allocate(std::size_t bytes) {
    return ::operator new(bytes);
}

void RegularAllocator::free(void* chunk) {
    ::operator delete(chunk);
}

}  // namespace HV::GP::DA
