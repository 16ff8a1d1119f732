// The Interlocked family that both sides of the platform declare: the Win32 stand-in for user
// mode (winbase.h) and the kernel stand-in for the driver (wdf/kernel.h). Every operation is a
// full barrier, as on Windows. LONG, LONGLONG (LONG64) and PVOID are std::int32_t, std::int64_t and
// void* on both sides, so the one set of declarations serves both.
#pragma once

#include <cstdint>

inline std::int32_t InterlockedIncrement(std::int32_t volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedDecrement(std::int32_t volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedExchange(std::int32_t volatile* target, std::int32_t value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedExchangeAdd(std::int32_t volatile* target, std::int32_t value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedAdd(std::int32_t volatile* target, std::int32_t value) {
    return __atomic_add_fetch(target, value, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedCompareExchange(std::int32_t volatile* target, std::int32_t exchange,
                                               std::int32_t comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline std::int32_t InterlockedOr(std::int32_t volatile* target, std::int32_t value) {
    return __atomic_fetch_or(target, value, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedAnd(std::int32_t volatile* target, std::int32_t value) {
    return __atomic_fetch_and(target, value, __ATOMIC_SEQ_CST);
}
inline std::int64_t InterlockedIncrement64(std::int64_t volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline std::int64_t InterlockedDecrement64(std::int64_t volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline std::int64_t InterlockedExchange64(std::int64_t volatile* target, std::int64_t value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline std::int64_t InterlockedExchangeAdd64(std::int64_t volatile* target, std::int64_t value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline std::int64_t InterlockedAdd64(std::int64_t volatile* target, std::int64_t value) {
    return __atomic_add_fetch(target, value, __ATOMIC_SEQ_CST);
}
inline std::int64_t InterlockedCompareExchange64(std::int64_t volatile* target, std::int64_t exchange,
                                                 std::int64_t comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void* InterlockedExchangePointer(void* volatile* target, void* value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

namespace hv::interlocked {
// A full memory barrier: MemoryBarrier in user mode, KeMemoryBarrier in the kernel.
inline void fullBarrier() {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
}  // namespace hv::interlocked
