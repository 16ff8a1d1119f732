// Meters every allocation of a test program through the global operator new and delete: the bytes
// held now and the most held at once since the last reset. The replacement operators are defined
// here, so exactly one source file of a program includes this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace hv::test::allocation_meter {

inline std::atomic<std::size_t> liveBytes{0};
inline std::atomic<std::size_t> peakBytes{0};

// Every block carries its size in front of it.
inline constexpr std::size_t kHeader = alignof(std::max_align_t);

inline void* allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t live = liveBytes.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block + kHeader;
}

inline void release(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    liveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace hv::test::allocation_meter

void* operator new(std::size_t size) {
    return hv::test::allocation_meter::allocate(size);
}
void* operator new[](std::size_t size) {
    return hv::test::allocation_meter::allocate(size);
}
void operator delete(void* pointer) noexcept {
    hv::test::allocation_meter::release(pointer);
}
void operator delete[](void* pointer) noexcept {
    hv::test::allocation_meter::release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    hv::test::allocation_meter::release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    hv::test::allocation_meter::release(pointer);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return hv::test::allocation_meter::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    hv::test::allocation_meter::release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    hv::test::allocation_meter::release(pointer);
}
