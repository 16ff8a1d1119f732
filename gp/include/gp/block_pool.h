// A process-wide block pool with its own lock: the pool, a resource-tracker companion, a Win32
// critical section and whether that critical section is initialised. The pool does not lock by
// itself; take and give hold the lock around the pool call.
#pragma once

#include <gp/regular_allocator.h>

#include <win32/windows.h>

#include <cstddef>

namespace HV::GP::DETAIL {

struct BlockPool {
    DA::RegularAllocator allocator;
    TUResourceTracker tracker;
    CRITICAL_SECTION lock{};
    bool lockInitialised = false;

    // Initialises the lock and configures the pool (a configured pool keeps its chunks). Throws
    // std::bad_alloc when the first chunk cannot be had.
    void start(std::size_t elementSize, std::size_t firstChunkCount, std::size_t chunkCountCap);
    // Frees every chunk and deletes the lock.
    void stop();

    // Under the lock; std::bad_alloc when the pool cannot grow.
    void* take();
    // Under the lock; null does nothing.
    void give(void* element);
};

}  // namespace HV::GP::DETAIL
