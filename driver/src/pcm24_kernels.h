// The PCM24 batch conversions by vector width. PCM24Codec takes the widest the processor offers;
// each is whole on its own (any channel count, any number of frames), so tests run both.
#pragma once

#include <wdf/kernel_types.h>

namespace pcm24 {

void decodeSse2(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);
void encodeSse2(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);

// Eight frames at a time in 256-bit registers; only where the processor has AVX2. (A Windows
// build brackets these with KeSaveExtendedProcessorState, as kernel code must for AVX.)
bool avx2Available();
void decodeAvx2(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);
void encodeAvx2(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);

}  // namespace pcm24
