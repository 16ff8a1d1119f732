// The per-sample codecs of the interleaved device formats, and their batches of whole frames: a
// batch is one pointer per frame on the wire ("rows", anywhere in the transfer) and `frames`
// consecutive slots of each channel of a ring from `at` (no wrap inside a batch).
#pragma once

#include <wdf/kernel_types.h>

#include <cstring>

// A high byte on the wire is bits 16 to 23 of the sample, taken as signed.
inline LONG sampleFromHighByte(UCHAR high) {
    return LONG(static_cast<signed char>(high)) * 65536;
}

inline ULONG loadLittleEndian32(const UCHAR* bytes) {
    ULONG value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

inline void storeLittleEndian32(UCHAR* bytes, ULONG value) {
    std::memcpy(bytes, &value, sizeof value);
}

// [high][middle][low][channel index]
struct Tarqo3Codec {
    static constexpr ULONG kBytesPerSample = 4;

    static bool decodeSample(const UCHAR* bytes, ULONG channel, LONG& sample) {
        if (bytes[3] != channel) return false;
        sample = LONG(ULONG(sampleFromHighByte(bytes[0])) | ULONG(bytes[1]) << 8 | bytes[2]);
        return true;
    }
    static void encodeSample(LONG sample, ULONG channel, UCHAR* bytes) {
        bytes[0] = UCHAR(ULONG(sample) >> 16);
        bytes[1] = UCHAR(ULONG(sample) >> 8);
        bytes[2] = UCHAR(sample);
        bytes[3] = UCHAR(channel);
    }
    // Returns the frames decoded: fewer than `frames` when a marker is wrong.
    static ULONG decodeRows(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at,
                            ULONG frames) {
        for (ULONG f = 0; f < frames; ++f) {
            for (ULONG c = 0; c < channels; ++c) {
                if (!decodeSample(rows[f] + c * kBytesPerSample, c, ring[c][at + f])) return f;
            }
        }
        return frames;
    }
    static void encodeRows(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames) {
        for (ULONG f = 0; f < frames; ++f) {
            for (ULONG c = 0; c < channels; ++c)
                encodeSample(ring[c][at + f], c, rows[f] + c * kBytesPerSample);
        }
    }
};

// Little-endian 32-bit slots with the sample in the upper three bytes; byte 0 is 0 on the way
// out and ignored on the way in.
struct PCM24Codec {
    static constexpr ULONG kBytesPerSample = 4;

    static bool decodeSample(const UCHAR* bytes, ULONG, LONG& sample) {
        sample = LONG(loadLittleEndian32(bytes)) >> 8;
        return true;
    }
    static void encodeSample(LONG sample, ULONG, UCHAR* bytes) {
        storeLittleEndian32(bytes, ULONG(sample) << 8);
    }
    static ULONG decodeRows(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at,
                            ULONG frames);
    static void encodeRows(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames);
};

// Little-endian 24-bit samples.
struct PCM24PackedCodec {
    static constexpr ULONG kBytesPerSample = 3;

    static bool decodeSample(const UCHAR* bytes, ULONG, LONG& sample) {
        sample = LONG(ULONG(bytes[0]) | ULONG(bytes[1]) << 8 | ULONG(sampleFromHighByte(bytes[2])));
        return true;
    }
    static void encodeSample(LONG sample, ULONG, UCHAR* bytes) {
        bytes[0] = UCHAR(sample);
        bytes[1] = UCHAR(ULONG(sample) >> 8);
        bytes[2] = UCHAR(ULONG(sample) >> 16);
    }
    static ULONG decodeRows(const UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at,
                            ULONG frames) {
        for (ULONG f = 0; f < frames; ++f) {
            for (ULONG c = 0; c < channels; ++c)
                decodeSample(rows[f] + c * kBytesPerSample, c, ring[c][at + f]);
        }
        return frames;
    }
    static void encodeRows(UCHAR* const* rows, ULONG channels, LONG* const* ring, ULONG at, ULONG frames) {
        for (ULONG f = 0; f < frames; ++f) {
            for (ULONG c = 0; c < channels; ++c)
                encodeSample(ring[c][at + f], c, rows[f] + c * kBytesPerSample);
        }
    }
};
