#include "pool_object.h"

#include "driver_pool.h"

#include <cstring>

void* PoolObject::operator new(std::size_t size) noexcept {
    void* block = ExAllocatePoolWithTag(kDriverPoolType, size, kDriverPoolTag);
    if (block) std::memset(block, 0, size);
    return block;
}

void PoolObject::operator delete(void* block) noexcept {
    if (block) ExFreePoolWithTag(block, kDriverPoolTag);
}
