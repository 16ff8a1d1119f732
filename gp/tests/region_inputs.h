#pragma once

// Inputs for the region tests and benchmarks: a deterministic generator and regions built from
// lists of rectangles. (No test framework here: the benchmarks include it too.)

#include <cstdint>
#include <vector>

#include <gp/region.h>

namespace HV::GP::test {

using HV::GP::Rect;
using HV::GP::Region;

// A small deterministic generator, the same on every platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return uint32_t(s_ >> 16);
    }
    // In [lo, hi].
    int32_t in(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint32_t(hi - lo + 1)); }

private:
    uint64_t s_;
};

// The union of the rectangles, added one at a time.
inline Region build(const std::vector<Rect>& rects) {
    Region r;
    for (const Rect& rc : rects) {
        Region one(rc);
        r.combine(r, one);
    }
    return r;
}

}  // namespace HV::GP::test
