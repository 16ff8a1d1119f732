// The PCM24 batch conversions by vector width. PCM24Codec takes the widest the processor offers;
// each is whole on its own (any channel count, any number of frames), so tests run both.
#pragma once

#include <wdf/kernel_types.h>

#include <type_traits>

namespace pcm24 {

void decodeSse2(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);
void encodeSse2(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);

// Eight frames at a time in 256-bit registers; only where the processor has AVX2. (A Windows
// build brackets these with KeSaveExtendedProcessorState, as kernel code must for AVX.)
bool avx2Available();
void decodeAvx2(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);
void encodeAvx2(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);

// What both widths share. Internal to each file that includes them: the AVX2 file compiles them
// with AVX2, and no such copy may be linked where the SSE2 code calls them.
namespace {

constexpr ULONG kSlot = 4;  // bytes per sample: 24 bits left-aligned in a little-endian word

// One sample each way, for the channels and frames a vector block leaves over.
FORCEINLINE LONG decodeSample(const UCHAR* at) {
    LONG word;
    std::memcpy(&word, at, sizeof word);
    return word >> 8;
}
FORCEINLINE void encodeSample(UCHAR* at, LONG sample) {
    const ULONG word = ULONG(sample) << 8;
    std::memcpy(at, &word, sizeof word);
}

// Calls batch(std::integral_constant<ULONG, N>) with N the channel count for the common counts
// (their channel loops unroll), else N = 0 (the count is read at run time).
template <class Batch>
FORCEINLINE decltype(auto) withChannelCount(ULONG channels, Batch&& batch) {
    switch (channels) {
        case 2:
            return batch(std::integral_constant<ULONG, 2>{});
        case 4:
            return batch(std::integral_constant<ULONG, 4>{});
        case 8:
            return batch(std::integral_constant<ULONG, 8>{});
        case 10:
            return batch(std::integral_constant<ULONG, 10>{});
        case 16:
            return batch(std::integral_constant<ULONG, 16>{});
        default:
            return batch(std::integral_constant<ULONG, 0>{});
    }
}

}  // namespace
}  // namespace pcm24
