#include <gp/performance_time.h>

#include <win32/windows.h>

#include <limits>

namespace HV::GP {

namespace {

std::int64_t counterFrequency() {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) return 0;
    return frequency.QuadPart;
}

}  // namespace

std::int64_t now() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

std::int64_t readCounter(std::int64_t& out) {
    out = now();
    return out;
}

std::int64_t Stopwatch::start() {
    startTicks = now();
    return startTicks;
}

std::int64_t ticksToMilliseconds(std::int64_t ticks) {
    return DETAIL::ticksToMilliseconds(ticks, counterFrequency());
}

std::int64_t elapsedMilliseconds(std::int64_t startTicks, std::int64_t endTicks) {
    // The difference of two 64-bit counts needs 65 bits at the extremes.
    return DETAIL::ticksToMilliseconds(static_cast<__int128>(endTicks) - startTicks, counterFrequency());
}

namespace DETAIL {

std::int64_t ticksToMilliseconds(__int128 ticks, std::int64_t frequency) {
    if (frequency <= 0) return 0;
    // |ticks| < 2^65, so ticks x 1000 < 2^75 fits; division truncates towards zero.
    const __int128 ms = ticks * 1000 / frequency;
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (ms < lo) return lo;
    if (ms > hi) return hi;
    return static_cast<std::int64_t>(ms);
}

}  // namespace DETAIL

}  // namespace HV::GP
