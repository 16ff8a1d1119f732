// The driver's own objects (the driver object and the device objects) live in non-paged pool with
// the driver's tag and start zero-filled, so every member a constructor leaves alone reads 0.
#pragma once

#include <cstddef>

class PoolObject {
public:
    // Null when the pool is exhausted; the constructor then does not run.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    PoolObject() = default;
    ~PoolObject() = default;
};
