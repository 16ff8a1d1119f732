// PCM24 batches eight frames at a time: each 256-bit register holds four channels of one frame in
// its low half and of the frame four later in its high half, so the in-lane 4x4 transpose leaves
// eight frames of one channel in each register. The rest of a batch goes to the SSE2 kernel.
#pragma GCC target("avx2")

#include "pcm24_kernels.h"

#include <immintrin.h>

namespace {

using pcm24::decodeSample;
using pcm24::encodeSample;
using pcm24::kSlot;

FORCEINLINE __m128i load128(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
FORCEINLINE __m128i load64(const void* at) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(at));
}
FORCEINLINE __m256i pair(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
FORCEINLINE void store128(void* at, __m128i value) {
    _mm_storeu_si128(static_cast<__m128i*>(at), value);
}
FORCEINLINE void store64(void* at, __m128i value) {
    _mm_storel_epi64(static_cast<__m128i*>(at), value);
}
FORCEINLINE void storeHigh64(void* at, __m128i value) {
    store64(at, _mm_unpackhi_epi64(value, value));
}
FORCEINLINE void store256(void* at, __m256i value) {
    _mm256_storeu_si256(static_cast<__m256i*>(at), value);
}
FORCEINLINE __m256i load256(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

FORCEINLINE void decode8x4(const UCHAR* const* rows, ULONG offset, LONG* const* into, ULONG at) {
    const __m256i r0 = _mm256_srai_epi32(pair(load128(rows[0] + offset), load128(rows[4] + offset)), 8);
    const __m256i r1 = _mm256_srai_epi32(pair(load128(rows[1] + offset), load128(rows[5] + offset)), 8);
    const __m256i r2 = _mm256_srai_epi32(pair(load128(rows[2] + offset), load128(rows[6] + offset)), 8);
    const __m256i r3 = _mm256_srai_epi32(pair(load128(rows[3] + offset), load128(rows[7] + offset)), 8);
    const __m256i lo01 = _mm256_unpacklo_epi32(r0, r1), hi01 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i lo23 = _mm256_unpacklo_epi32(r2, r3), hi23 = _mm256_unpackhi_epi32(r2, r3);
    store256(into[0] + at, _mm256_unpacklo_epi64(lo01, lo23));
    store256(into[1] + at, _mm256_unpackhi_epi64(lo01, lo23));
    store256(into[2] + at, _mm256_unpacklo_epi64(hi01, hi23));
    store256(into[3] + at, _mm256_unpackhi_epi64(hi01, hi23));
}

FORCEINLINE void decode8x2(const UCHAR* const* rows, ULONG offset, LONG* const* into, ULONG at) {
    const __m256i r0 = pair(load64(rows[0] + offset), load64(rows[4] + offset));
    const __m256i r1 = pair(load64(rows[1] + offset), load64(rows[5] + offset));
    const __m256i r2 = pair(load64(rows[2] + offset), load64(rows[6] + offset));
    const __m256i r3 = pair(load64(rows[3] + offset), load64(rows[7] + offset));
    const __m256i lo01 = _mm256_unpacklo_epi32(r0, r1), lo23 = _mm256_unpacklo_epi32(r2, r3);
    store256(into[0] + at, _mm256_srai_epi32(_mm256_unpacklo_epi64(lo01, lo23), 8));
    store256(into[1] + at, _mm256_srai_epi32(_mm256_unpackhi_epi64(lo01, lo23), 8));
}

FORCEINLINE void encode8x4(UCHAR* const* rows, ULONG offset, const LONG* const* from, ULONG at) {
    const __m256i c0 = _mm256_slli_epi32(load256(from[0] + at), 8);
    const __m256i c1 = _mm256_slli_epi32(load256(from[1] + at), 8);
    const __m256i c2 = _mm256_slli_epi32(load256(from[2] + at), 8);
    const __m256i c3 = _mm256_slli_epi32(load256(from[3] + at), 8);
    const __m256i lo01 = _mm256_unpacklo_epi32(c0, c1), hi01 = _mm256_unpackhi_epi32(c0, c1);
    const __m256i lo23 = _mm256_unpacklo_epi32(c2, c3), hi23 = _mm256_unpackhi_epi32(c2, c3);
    const __m256i f04 = _mm256_unpacklo_epi64(lo01, lo23), f15 = _mm256_unpackhi_epi64(lo01, lo23);
    const __m256i f26 = _mm256_unpacklo_epi64(hi01, hi23), f37 = _mm256_unpackhi_epi64(hi01, hi23);
    store128(rows[0] + offset, _mm256_castsi256_si128(f04));
    store128(rows[4] + offset, _mm256_extracti128_si256(f04, 1));
    store128(rows[1] + offset, _mm256_castsi256_si128(f15));
    store128(rows[5] + offset, _mm256_extracti128_si256(f15, 1));
    store128(rows[2] + offset, _mm256_castsi256_si128(f26));
    store128(rows[6] + offset, _mm256_extracti128_si256(f26, 1));
    store128(rows[3] + offset, _mm256_castsi256_si128(f37));
    store128(rows[7] + offset, _mm256_extracti128_si256(f37, 1));
}

FORCEINLINE void encode8x2(UCHAR* const* rows, ULONG offset, const LONG* const* from, ULONG at) {
    const __m256i c0 = _mm256_slli_epi32(load256(from[0] + at), 8);
    const __m256i c1 = _mm256_slli_epi32(load256(from[1] + at), 8);
    // Frames 0, 1 | 4, 5 and 2, 3 | 6, 7, two channels each.
    const __m256i lo = _mm256_unpacklo_epi32(c0, c1), hi = _mm256_unpackhi_epi32(c0, c1);
    const __m128i f01 = _mm256_castsi256_si128(lo), f45 = _mm256_extracti128_si256(lo, 1);
    const __m128i f23 = _mm256_castsi256_si128(hi), f67 = _mm256_extracti128_si256(hi, 1);
    store64(rows[0] + offset, f01);
    storeHigh64(rows[1] + offset, f01);
    store64(rows[2] + offset, f23);
    storeHigh64(rows[3] + offset, f23);
    store64(rows[4] + offset, f45);
    storeHigh64(rows[5] + offset, f45);
    store64(rows[6] + offset, f67);
    storeHigh64(rows[7] + offset, f67);
}

// N: the channel count when known when compiling, else 0. The row and channel pointers are
// copied to locals first: vector stores may alias anything, and would make the compiler load
// them again after every store.
template <ULONG N>
ULONG decodeBlocks(const UCHAR* const* rows, ULONG runtimeChannels, LONG* const* ring, ULONG at,
                   ULONG frames) {
    const ULONG channels = N ? N : runtimeChannels;
    LONG* into[16];
    for (ULONG c = 0; c < channels; ++c) into[c] = ring[c] + at;
    ULONG f = 0;
    for (; f + 8 <= frames; f += 8) {
        const UCHAR* const block[8] = {rows[f],     rows[f + 1], rows[f + 2], rows[f + 3],
                                       rows[f + 4], rows[f + 5], rows[f + 6], rows[f + 7]};
        ULONG c = 0;
        for (; c + 4 <= channels; c += 4) decode8x4(block, c * kSlot, into + c, f);
        for (; c + 2 <= channels; c += 2) decode8x2(block, c * kSlot, into + c, f);
        for (; c < channels; ++c) {
            for (ULONG i = 0; i < 8; ++i) into[c][f + i] = decodeSample(block[i] + c * kSlot);
        }
    }
    return f;
}

template <ULONG N>
ULONG encodeBlocks(UCHAR* const* rows, ULONG runtimeChannels, LONG* const* ring, ULONG at, ULONG frames) {
    const ULONG channels = N ? N : runtimeChannels;
    const LONG* from[16];
    for (ULONG c = 0; c < channels; ++c) from[c] = ring[c] + at;
    ULONG f = 0;
    for (; f + 8 <= frames; f += 8) {
        UCHAR* const block[8] = {rows[f],     rows[f + 1], rows[f + 2], rows[f + 3],
                                 rows[f + 4], rows[f + 5], rows[f + 6], rows[f + 7]};
        ULONG c = 0;
        for (; c + 4 <= channels; c += 4) encode8x4(block, c * kSlot, from + c, f);
        for (; c + 2 <= channels; c += 2) encode8x2(block, c * kSlot, from + c, f);
        for (; c < channels; ++c) {
            for (ULONG i = 0; i < 8; ++i) encodeSample(block[i] + c * kSlot, from[c][f + i]);
        }
    }
    return f;
}

}  // namespace

namespace pcm24 {

void decodeAvx2(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames) {
    const ULONG done = withChannelCount(
        channels, [&](auto n) { return decodeBlocks<decltype(n)::value>(rows, channels, ring, at, frames); });
    if (done < frames) decodeSse2(rows + done, channels, ring, at + done, frames - done);
}

void encodeAvx2(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames) {
    const ULONG done = withChannelCount(
        channels, [&](auto n) { return encodeBlocks<decltype(n)::value>(rows, channels, ring, at, frames); });
    if (done < frames) encodeSse2(rows + done, channels, ring, at + done, frames - done);
}

}  // namespace pcm24
