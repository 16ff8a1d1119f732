// Short intervals measured with the system performance counter. No state is kept: every
// conversion asks the counter's frequency again.
#pragma once

#include <cstdint>

namespace HV::GP {

// The current counter value, in counter ticks.
std::int64_t now();

// Stores the current counter value in `out` and returns it.
std::int64_t readCounter(std::int64_t& out);

struct Stopwatch {
    std::int64_t reserved = 0;
    std::int64_t startTicks = 0;

    // Stores the current counter value as the start and returns it.
    std::int64_t start();
};

// ticks x 1000 / frequency, truncated towards zero.
std::int64_t ticksToMilliseconds(std::int64_t ticks);

// (end - start) x 1000 / frequency, truncated towards zero; negative when end lies before start.
std::int64_t elapsedMilliseconds(std::int64_t startTicks, std::int64_t endTicks);

namespace DETAIL {

// The conversion itself, exact over the whole range of counter values: the product is formed in
// 128 bits and a quotient beyond 64 bits is clamped. A frequency of 0 or below gives 0.
std::int64_t ticksToMilliseconds(__int128 ticks, std::int64_t frequency);

}  // namespace DETAIL

}  // namespace HV::GP
