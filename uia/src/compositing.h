// The compositing rule of every blended pixel: a non-premultiplied source over a
// non-premultiplied destination, in integers.
#pragma once

#include <algorithm>
#include <cstdint>

namespace HV::UIA::DETAIL {

inline std::uint32_t composite(std::uint32_t destination, std::uint32_t source) {
    const std::uint32_t sa = source >> 24;
    if (sa == 255) return source;
    const std::uint32_t da = destination >> 24;
    const std::uint32_t inv = 255 - sa;
    const std::uint32_t outA = sa + (inv * da + 127) / 255;
    if (outA == 0) return 0;
    std::uint32_t out = std::min(outA, 255u) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t s = (source >> shift) & 0xFF;
        const std::uint32_t d = (destination >> shift) & 0xFF;
        const std::uint32_t c = (s * sa + (d * inv * da + 127) / 255 + outA / 2) / outA;
        out |= std::min(c, 255u) << shift;
    }
    return out;
}

}  // namespace HV::UIA::DETAIL
