#include "sample_codecs.h"

ULONG PCM24Codec::decodeFrames(const UCHAR* bytes, ULONG channels, LONG* const* ring, ULONG write, ULONG frames) {
    for (ULONG c = 0; c < channels; ++c) {
        const UCHAR* from = bytes + c * kBytesPerSample;
        LONG* into = ring[c] + write;
        for (ULONG f = 0; f < frames; ++f, from += channels * kBytesPerSample) {
            into[f] = LONG(loadLittleEndian32(from)) >> 8;
        }
    }
    return frames;
}

void PCM24Codec::encodeFrames(UCHAR* bytes, ULONG channels, LONG* const* ring, ULONG read, ULONG frames) {
    for (ULONG c = 0; c < channels; ++c) {
        UCHAR* into = bytes + c * kBytesPerSample;
        const LONG* from = ring[c] + read;
        for (ULONG f = 0; f < frames; ++f, into += channels * kBytesPerSample) {
            storeLittleEndian32(into, ULONG(from[f]) << 8);
        }
    }
}
