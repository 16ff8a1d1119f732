// A critical section whose storage comes from the library's critical-section pool: the object is
// one pointer until it is created. Its owner creates it when it starts and destroys it when it
// stops (the destructor does not), and every one must be destroyed before the library stops.
// Recursive for the thread that holds it, as Win32 critical sections are.
#pragma once

#include <cstddef>
#include <vector>

namespace HV::GP {

class CriticalSection {
public:
    struct Block;

    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Takes a block and initialises it; true at once when a block is held. Throws std::bad_alloc
    // when the pool cannot grow; false only when the library's pool is not running.
    bool create();
    // Deletes the critical section and returns its block; nothing without a block.
    void destroy();
    bool created() const { return block_ != nullptr; }

    void enter();
    void leave();

    class Lock {
    public:
        explicit Lock(CriticalSection& section) : section_(&section) { section_->enter(); }
        ~Lock() { section_->leave(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CriticalSection* section_;
    };

private:
    Block* block_ = nullptr;
};

namespace DETAIL {

// The pool of lock blocks, started by the library start and stopped by its shutdown.
void startCriticalSectionPool();
void stopCriticalSectionPool();
bool criticalSectionPoolRunning();
// Bytes of one lock block, and the slot counts of the pool's chunks, for inspection.
std::size_t criticalSectionBlockSize();
std::vector<std::size_t> criticalSectionPoolChunks();
std::size_t criticalSectionBlocksInUse();

}  // namespace DETAIL

}  // namespace HV::GP
