// The process-buffer presets (frames per client period), shared by the driver and the control
// panel. A preset index names about the same duration at every rate: each rate band sees the
// table from a later entry.
#pragma once

#include <cstdint>

// 1526, not 1536: the table has always held it and stored settings refer to it by index.
inline constexpr std::uint32_t processBufferSizes[] = {32,  48,  64,   96,   128,  192,  256, 384,
                                                       512, 768, 1024, 1526, 2048, 3072, 4096};
inline constexpr std::uint32_t kProcessBufferSizeCount =
    sizeof(processBufferSizes) / sizeof(processBufferSizes[0]);
inline constexpr std::uint32_t kLargestProcessBufferSize = processBufferSizes[kProcessBufferSizeCount - 1];

// The view of the table for a rate: up to 48 kHz all 15 entries, up to 96 kHz the 13 from 64,
// above that the 11 from 128. Returns the first entry and stores the view's length in `count`.
constexpr const std::uint32_t* processBufferSizesForRate(std::uint32_t rate, std::uint32_t* count) {
    std::uint32_t skip = rate <= 48000 ? 0 : rate <= 96000 ? 2 : 4;
    if (count) *count = kProcessBufferSizeCount - skip;
    return processBufferSizes + skip;
}
