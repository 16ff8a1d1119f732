// PCM24 batches. This is the device's own format and runs for every transfer and client, so
// blocks of four frames by four (or two) channels are transposed in SSE2 registers (eight frames
// in AVX2 registers where the processor has them); what is left over goes one sample at a time.
#include "pcm24_kernels.h"
#include "sample_codecs.h"

#include "audio_buffer.h"

#include <wdf/kernel.h>

#include <emmintrin.h>

namespace {

using pcm24::decodeSample;
using pcm24::encodeSample;
using pcm24::kSlot;
static_assert(kSlot == PCM24Codec::kBytesPerSample);

__m128i load128(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
__m128i load64(const void* at) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(at));
}
void store128(void* at, __m128i value) {
    _mm_storeu_si128(static_cast<__m128i*>(at), value);
}
void store64(void* at, __m128i value) {
    _mm_storel_epi64(static_cast<__m128i*>(at), value);
}

// Four frames (rows at byte `offset`) of four channels into runs of the ring at `at`.
FORCEINLINE void decode4x4(const UCHAR* const* rows, ULONG offset, LONG* const* into, ULONG at) {
    const __m128i f0 = _mm_srai_epi32(load128(rows[0] + offset), 8);
    const __m128i f1 = _mm_srai_epi32(load128(rows[1] + offset), 8);
    const __m128i f2 = _mm_srai_epi32(load128(rows[2] + offset), 8);
    const __m128i f3 = _mm_srai_epi32(load128(rows[3] + offset), 8);
    const __m128i lo01 = _mm_unpacklo_epi32(f0, f1), hi01 = _mm_unpackhi_epi32(f0, f1);
    const __m128i lo23 = _mm_unpacklo_epi32(f2, f3), hi23 = _mm_unpackhi_epi32(f2, f3);
    store128(into[0] + at, _mm_unpacklo_epi64(lo01, lo23));
    store128(into[1] + at, _mm_unpackhi_epi64(lo01, lo23));
    store128(into[2] + at, _mm_unpacklo_epi64(hi01, hi23));
    store128(into[3] + at, _mm_unpackhi_epi64(hi01, hi23));
}

FORCEINLINE void decode4x2(const UCHAR* const* rows, ULONG offset, LONG* const* into, ULONG at) {
    const __m128i lo01 = _mm_unpacklo_epi32(load64(rows[0] + offset), load64(rows[1] + offset));
    const __m128i lo23 = _mm_unpacklo_epi32(load64(rows[2] + offset), load64(rows[3] + offset));
    store128(into[0] + at, _mm_srai_epi32(_mm_unpacklo_epi64(lo01, lo23), 8));
    store128(into[1] + at, _mm_srai_epi32(_mm_unpackhi_epi64(lo01, lo23), 8));
}

FORCEINLINE void encode4x4(UCHAR* const* rows, ULONG offset, const LONG* const* from, ULONG at) {
    const __m128i c0 = _mm_slli_epi32(load128(from[0] + at), 8);
    const __m128i c1 = _mm_slli_epi32(load128(from[1] + at), 8);
    const __m128i c2 = _mm_slli_epi32(load128(from[2] + at), 8);
    const __m128i c3 = _mm_slli_epi32(load128(from[3] + at), 8);
    const __m128i lo01 = _mm_unpacklo_epi32(c0, c1), hi01 = _mm_unpackhi_epi32(c0, c1);
    const __m128i lo23 = _mm_unpacklo_epi32(c2, c3), hi23 = _mm_unpackhi_epi32(c2, c3);
    store128(rows[0] + offset, _mm_unpacklo_epi64(lo01, lo23));
    store128(rows[1] + offset, _mm_unpackhi_epi64(lo01, lo23));
    store128(rows[2] + offset, _mm_unpacklo_epi64(hi01, hi23));
    store128(rows[3] + offset, _mm_unpackhi_epi64(hi01, hi23));
}

FORCEINLINE void encode4x2(UCHAR* const* rows, ULONG offset, const LONG* const* from, ULONG at) {
    const __m128i c0 = _mm_slli_epi32(load128(from[0] + at), 8);
    const __m128i c1 = _mm_slli_epi32(load128(from[1] + at), 8);
    const __m128i lo01 = _mm_unpacklo_epi32(c0, c1), hi01 = _mm_unpackhi_epi32(c0, c1);
    store64(rows[0] + offset, lo01);
    store64(rows[1] + offset, _mm_unpackhi_epi64(lo01, lo01));
    store64(rows[2] + offset, hi01);
    store64(rows[3] + offset, _mm_unpackhi_epi64(hi01, hi01));
}

// N is the channel count when it is known when compiling (0: at run time), so the common counts
// get their channel loops unrolled. The row and channel pointers are copied to locals first:
// vector stores may alias anything, and would make the compiler load them again after each one.
template <ULONG N>
void decodeBatch(const UCHAR* const* rows, ULONG runtimeChannels, LONG* const* ring, ULONG at, ULONG frames) {
    const ULONG channels = N ? N : runtimeChannels;
    LONG* into[AudioBuffer::kMaxChannels];
    for (ULONG c = 0; c < channels; ++c) into[c] = ring[c] + at;
    ULONG f = 0;
    for (; f + 4 <= frames; f += 4) {
        const UCHAR* const block[4] = {rows[f], rows[f + 1], rows[f + 2], rows[f + 3]};
        ULONG c = 0;
        for (; c + 4 <= channels; c += 4) decode4x4(block, c * kSlot, into + c, f);
        for (; c + 2 <= channels; c += 2) decode4x2(block, c * kSlot, into + c, f);
        for (; c < channels; ++c) {
            for (ULONG i = 0; i < 4; ++i) into[c][f + i] = decodeSample(block[i] + c * kSlot);
        }
    }
    for (; f < frames; ++f) {
        for (ULONG c = 0; c < channels; ++c) into[c][f] = decodeSample(rows[f] + c * kSlot);
    }
}

template <ULONG N>
void encodeBatch(UCHAR* const* rows, ULONG runtimeChannels, LONG* const* ring, ULONG at, ULONG frames) {
    const ULONG channels = N ? N : runtimeChannels;
    const LONG* from[AudioBuffer::kMaxChannels];
    for (ULONG c = 0; c < channels; ++c) from[c] = ring[c] + at;
    ULONG f = 0;
    for (; f + 4 <= frames; f += 4) {
        UCHAR* const block[4] = {rows[f], rows[f + 1], rows[f + 2], rows[f + 3]};
        ULONG c = 0;
        for (; c + 4 <= channels; c += 4) encode4x4(block, c * kSlot, from + c, f);
        for (; c + 2 <= channels; c += 2) encode4x2(block, c * kSlot, from + c, f);
        for (; c < channels; ++c) {
            for (ULONG i = 0; i < 4; ++i) encodeSample(block[i] + c * kSlot, from[c][f + i]);
        }
    }
    for (; f < frames; ++f) {
        for (ULONG c = 0; c < channels; ++c) encodeSample(rows[f] + c * kSlot, from[c][f]);
    }
}

}  // namespace

namespace pcm24 {

void decodeSse2(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames) {
    withChannelCount(channels,
                     [&](auto n) { decodeBatch<decltype(n)::value>(rows, channels, ring, at, frames); });
}

void encodeSse2(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames) {
    withChannelCount(channels,
                     [&](auto n) { encodeBatch<decltype(n)::value>(rows, channels, ring, at, frames); });
}

// Asked here, outside the file built for AVX2, so that nothing of the kernel's headers is compiled
// for a processor that may not have it.
bool avx2Available() {
    return ExIsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != FALSE;
}

}  // namespace pcm24

namespace {
const bool kUseAvx2 = pcm24::avx2Available();
}  // namespace

ULONG PCM24Codec::decodeRows(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at,
                             ULONG frames) {
    if (kUseAvx2) {
        pcm24::decodeAvx2(rows, channels, ring, at, frames);
    } else {
        pcm24::decodeSse2(rows, channels, ring, at, frames);
    }
    return frames;
}

void PCM24Codec::encodeRows(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames) {
    if (kUseAvx2) {
        pcm24::encodeAvx2(rows, channels, ring, at, frames);
    } else {
        pcm24::encodeSse2(rows, channels, ring, at, frames);
    }
}
