/*
 * Implements the AudioBuffer ring: init gives each channel its own zeroed pool array, and every
 * operation first checks the positions with positionsValid, because the outside driver writes them
 * too. A client's shared ring feeds its ring through copyFromOutput and is refilled from it
 * through copyToInput, and silenceNumWriteSamples pads a ring with zeros. mix builds the device's
 * block from several rings: it copies the first client, adds each later one with saturation, and
 * clips the sums on the last client's pass. Every wrapping copy is split into the part up to the
 * end of the array and the rest from index 0.
 */
#include "audio_buffer.h"

#include "debug_print.h"
#include "driver_pool.h"
#include "shared_ring_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

// The offsetof checks in the header on the shared layout are only meaningful for a standard-layout
// type.
static_assert(std::is_standard_layout_v<AudioBuffer>);

namespace {

constexpr std::size_t kSampleBytes = sizeof(LONG);

// Channels 32 and above are never wanted; the bound also keeps the shift below the width of the
// mask.
bool channelWanted(ULONG mask, ULONG channel) {
    return channel < 32 && (mask >> channel & 1) != 0;
}

// a + b, held at the ends of the 32-bit range instead of wrapping (a client may deliver any word).
inline LONG saturatingAdd(LONG a, LONG b) {
    const ULONG sum = ULONG(a) + ULONG(b);
    const ULONG limit = (ULONG(a) >> 31) + ULONG(INT32_MAX);  // INT32_MAX, or INT32_MIN for negative a
    // Overflow only happens when a and b share a sign that the sum lacks, so the sign bit of the
    // AND is then set. For example, a = INT32_MAX and b = 1 give sum 0x80000000, and both XORs
    // have bit 31 set, so the result is held at INT32_MAX.
    return LONG((ULONG(a) ^ sum) & (ULONG(b) ^ sum)) < 0 ? LONG(limit) : LONG(sum);
}

inline LONG clip24(LONG sample) {
    return sample < AudioBuffer::kSampleMin   ? AudioBuffer::kSampleMin
           : sample > AudioBuffer::kSampleMax ? AudioBuffer::kSampleMax
                                              : sample;
}

// The same, four samples at a time.
inline __m128i select(__m128i mask, __m128i ifSet, __m128i otherwise) {
    // Each mask lane must be all ones or all zeros, as a compare or a 31-bit arithmetic shift
    // gives.
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

inline __m128i saturatingAdd(__m128i a, __m128i b) {
    const __m128i sum = _mm_add_epi32(a, b);
    // The arithmetic shift spreads each lane's sign bit over the whole lane, turning it into a
    // select mask.
    const __m128i overflow = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
    // A negative lane shifts to all ones, and XOR with INT32_MAX gives 0x80000000 (INT32_MIN); a
    // non-negative lane gives INT32_MAX.
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return select(overflow, limit, sum);
}

inline __m128i clip24(__m128i x) {
    const __m128i high = _mm_set1_epi32(AudioBuffer::kSampleMax),
                  low = _mm_set1_epi32(AudioBuffer::kSampleMin);
    x = select(_mm_cmpgt_epi32(x, high), high, x);
    return select(_mm_cmpgt_epi32(low, x), low, x);
}

// Unaligned access, since channel pointers are offset by arbitrary frame counts.
inline __m128i load(const LONG* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void store(LONG* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// Adds `count` samples of `from` into `into`; the last client's pass clips to the 24-bit range.
void addSamples(LONG* into, const LONG* from, ULONG count, bool clip) {
    ULONG i = 0;
    if (clip) {
        // Blocks of four, then a scalar tail: for a count of 10, that is two blocks and two single
        // samples.
        for (; i + 4 <= count; i += 4) store(into + i, clip24(saturatingAdd(load(into + i), load(from + i))));
        for (; i < count; ++i) into[i] = clip24(saturatingAdd(into[i], from[i]));
    } else {
        for (; i + 4 <= count; i += 4) store(into + i, saturatingAdd(load(into + i), load(from + i)));
        for (; i < count; ++i) into[i] = saturatingAdd(into[i], from[i]);
    }
}

void clipSamples(LONG* samples, ULONG count) {
    ULONG i = 0;
    for (; i + 4 <= count; i += 4) store(samples + i, clip24(load(samples + i)));
    for (; i < count; ++i) samples[i] = clip24(samples[i]);
}

}  // namespace

AudioBuffer::~AudioBuffer() {
    free();
}

bool AudioBuffer::init(ULONG newChannels, ULONG frames) {
    if (newChannels > kMaxChannels || frames < kMinFrames) return false;
    readPos = 0;
    writePos = 0;
    // The positions are reset even when the memory and samples are kept.
    if (newChannels == channels && frames == capacity) return true;
    free();
    capacity = frames;
    const std::size_t bytes = std::size_t(frames) * kSampleBytes;
    for (ULONG c = 0; c < newChannels; ++c) {
        auto* data = static_cast<LONG*>(ExAllocatePoolWithTag(kDriverPoolType, bytes, kDriverPoolTag));
        if (!data) {
            HV_DEBUG_PRINT("AudioBuffer::init: out of memory (%u channels of %u frames)!\n", newChannels,
                           frames);
            free();
            return false;
        }
        std::memset(data, 0, bytes);
        channelData[c] = data;
        // channels grows only with each successful allocation, so after a failure free releases
        // exactly what exists.
        channels = c + 1;
    }
    return true;
}

void AudioBuffer::free() {
    for (auto& data : channelData) {
        if (data) ExFreePoolWithTag(data, kDriverPoolTag);
        data = nullptr;
    }
    channels = 0;
    capacity = 0;
    readPos = 0;
    writePos = 0;
}

void AudioBuffer::reset(ULONG prefillFrames) {
    for (ULONG c = 0; c < channels; ++c) std::memset(channelData[c], 0, std::size_t(capacity) * kSampleBytes);
    readPos = 0;
    if (prefillFrames < capacity) {
        writePos = prefillFrames;
    } else if (writePos >= capacity) {
        writePos = 0;
    }
}

ULONG AudioBuffer::fill() const {
    if (!positionsValid()) return 0;
    // When the positions have wrapped, for example capacity 8, read 6 and write 2, the fill is 8 -
    // 6 + 2 = 4.
    return writePos >= readPos ? writePos - readPos : capacity - readPos + writePos;
}

ULONG AudioBuffer::room() const {
    // One slot always stays unused so that a full ring differs from an empty one: capacity 8 holds
    // at most 7 frames.
    return positionsValid() ? capacity - 1 - fill() : 0;
}

void AudioBuffer::copyFromOutput(const SharedRingView& ring, ULONG period, bool advance) {
    if (!ring.isAttached() || !positionsValid()) return;
    const ULONG n = ring.bufferSize();
    if (n >= capacity) {
        HV_DEBUG_PRINT("AudioBuffer::copyFromOutput: output buffer too large! (capacity: %d, needed: %d)\n",
                       capacity - 1, n);
        return;
    }
    // Every write is held to the room, wrapping or not, so unread frames are never overwritten.
    if (n > room()) {
        HV_DEBUG_PRINT(
            "AudioBuffer::copyFromOutput: output buffer overrun! (capacity: %d, available: %d, needed: %d)\n",
            capacity - 1, room(), n);
        return;
    }
    // For example, capacity 100, writePos 90 and a period of 32 give 10 frames at the end and 22
    // from index 0.
    const ULONG contiguous = std::min(n, capacity - writePos);
    const ULONG rest = n - contiguous;
    const ULONG mask = ring.outputMask();
    // Ring channels beyond the client's outputs are left untouched.
    const ULONG count = std::min(channels, ring.numOutputs());
    for (ULONG c = 0; c < count; ++c) {
        LONG* into = channelData[c];
        if (channelWanted(mask, c)) {
            const LONG* from = ring.outputChannel(period, c);
            std::memcpy(into + writePos, from, contiguous * kSampleBytes);
            std::memcpy(into, from + contiguous, rest * kSampleBytes);
        } else {
            std::memset(into + writePos, 0, contiguous * kSampleBytes);
            std::memset(into, 0, rest * kSampleBytes);
        }
    }
    // Without advance the frames are written but not published, and the next call writes over
    // them.
    if (advance) writePos = (writePos + n) % capacity;
}

void AudioBuffer::copyToInput(const SharedRingView& ring, ULONG period, ULONG& inputFill, bool advance) {
    if (!ring.isAttached() || !positionsValid()) return;
    const ULONG n = ring.bufferSize();
    if (inputFill >= n) return;
    // Limited both by what the period still lacks and by what the ring holds.
    const ULONG k = std::min(n - inputFill, fill());
    if (k == 0) return;
    const ULONG contiguous = std::min(k, capacity - readPos);
    const ULONG rest = k - contiguous;
    const ULONG mask = ring.inputMask();
    const ULONG count = std::min(channels, ring.numInputs());
    for (ULONG c = 0; c < count; ++c) {
        if (!channelWanted(mask, c)) continue;
        LONG* into = ring.inputChannel(period, c) + inputFill;
        const LONG* from = channelData[c];
        std::memcpy(into, from + readPos, contiguous * kSampleBytes);
        std::memcpy(into + contiguous, from, rest * kSampleBytes);
    }
    inputFill += k;
    if (advance) readPos = (readPos + k) % capacity;
}

void AudioBuffer::mix(AudioBuffer& source, ULONG frames, ULONG index, ULONG count) {
    if (!positionsValid() || !source.positionsValid()) return;
    const bool last = index + 1 == count;
    // The first client starts a new block: the frames not yet sent move to the front.
    const ULONG kept = index == 0 ? fill() : writePos;
    // The block is written linearly from writePos, so the kept frames plus this block must fit
    // without wrapping.
    if (frames >= capacity || kept + frames >= capacity) {
        HV_DEBUG_PRINT("AudioBuffer::mix: mix buffer too small! (capacity: %d, needed: %d)\n", capacity - 1,
                       kept + frames);
        return;
    }
    if (index == 0) {
        for (ULONG c = 0; c < channels; ++c) {
            LONG* data = channelData[c];
            if (readPos <= writePos) {
                std::memmove(data, data + readPos, std::size_t(kept) * kSampleBytes);
            } else {
                // With wrapped data, the rotation puts readPos..capacity first and 0..writePos
                // after it. For example, capacity 10, read 7 and write 3 move frames 7, 8, 9, 0,
                // 1, 2 to the front, so kept is 6.
                std::rotate(data, data + readPos, data + capacity);
            }
        }
        readPos = 0;
        writePos = kept;
    }

    const ULONG available = source.fill();
    const bool underrun = available < frames;
    if (underrun) {
        HV_DEBUG_PRINT("AudioBuffer::mix: output buffer underrun! (needed: %d, available: %d)\n", frames,
                       available);
    }
    const ULONG mixed = std::min(channels, source.channels);
    // The source is read as a ring and may wrap.
    const ULONG contiguous = std::min(frames, source.capacity - source.readPos);
    const ULONG rest = frames - contiguous;
    for (ULONG c = 0; c < channels; ++c) {
        LONG* into = channelData[c] + writePos;
        if (index == 0) {
            // A client that underran, or has no such channel, is silence, never the last block again.
            if (underrun || c >= mixed) {
                std::memset(into, 0, std::size_t(frames) * kSampleBytes);
            } else {
                const LONG* from = source.channelData[c];
                std::memcpy(into, from + source.readPos, std::size_t(contiguous) * kSampleBytes);
                std::memcpy(into + contiguous, from, std::size_t(rest) * kSampleBytes);
            }
            if (last) clipSamples(into, frames);
        } else if (!underrun && c < mixed) {
            const LONG* from = source.channelData[c];
            addSamples(into, from + source.readPos, contiguous, last);
            addSamples(into + contiguous, from, rest, last);
        } else if (last) {
            // The sums of the earlier clients still need their clip.
            clipSamples(into, frames);
        }
    }
    // An underrunning source loses nothing: its frames stay for the next block.
    if (!underrun) source.readPos = (source.readPos + frames) % source.capacity;
    // Only the last pass publishes, and the capacity check above keeps writePos below capacity.
    if (last) writePos += frames;
}

void AudioBuffer::silenceNumWriteSamples(ULONG frames) {
    if (!positionsValid()) return;
    // Silence is clamped to the room, so unread frames are never overwritten.
    frames = std::min(frames, room());
    if (frames == 0) return;
    const ULONG contiguous = std::min(frames, capacity - writePos);
    const ULONG rest = frames - contiguous;
    for (ULONG c = 0; c < channels; ++c) {
        std::memset(channelData[c] + writePos, 0, std::size_t(contiguous) * kSampleBytes);
        std::memset(channelData[c], 0, std::size_t(rest) * kSampleBytes);
    }
    writePos = (writePos + frames) % capacity;
}
