// Kernel pool memory with a ledger per tag, so tests see what a driver leaks or allocates late.
#pragma once

#include <wdf/kernel_types.h>

extern "C" {
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);
}

namespace hv::wdf {

struct PoolTagUsage {
    std::size_t liveBlocks = 0;  // allocated and not yet freed
    std::size_t liveBytes = 0;
    std::size_t totalAllocations = 0;  // ever, so a test can assert nothing allocates on a hot path
};

PoolTagUsage poolUsage(ULONG tag);

// Makes the next `count` allocations with this tag fail (0 turns failures off), for tests.
void failPoolAllocations(ULONG tag, std::size_t count);

}  // namespace hv::wdf
