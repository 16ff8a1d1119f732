#include "usb_audio_format.h"

#include "debug_print.h"
#include "sample_codecs.h"

#include <algorithm>
#include <cstring>

namespace {

bool ringServes(const AudioBuffer& ring, ULONG channels) {
    return channels != 0 && channels <= ring.channels && ring.positionsValid();
}

// ---------------------------------------------------------------------------------------------
// Row layouts. A frame is 2 x rowsPerHalf rows of h = channels / 2 bytes: the first half carries
// channels 0, 2, 4, ..., the second 1, 3, 5, ...; within a half the rows are the high, middle and
// low bytes (and, for Tarqo2, a marker).

struct RowLayout {
    ULONG rowsPerHalf;
    ULONG decodeStartRow;
    ULONG encodeStartRow;
    const char* overrunText;
    const char* underrunText;
};

constexpr RowLayout kTarqo0Rows = {3, 2, 4, "USBAudioFormat::decodeTarqo0: sample buffer overrun! (frame %d)\n",
                                   "USBAudioFormat::encodeTarqo0: output buffer underrun! (frame %d)\n"};
constexpr RowLayout kTarqo2Rows = {4, 3, 5, "USBAudioFormat::decodeTarqo2: sample buffer overrun! (frame %d)\n",
                                   "USBAudioFormat::encodeTarqo2: output buffer underrun! (frame %d)\n"};

enum ByteKind : ULONG { kHigh = 0, kMiddle = 1, kLow = 2, kMarker = 3 };

// Where a byte of a row-layout frame belongs.
class RowCursor {
public:
    RowCursor(ULONG channels, ULONG rowsPerHalf, ULONG startRow)
        : m_columns(channels / 2), m_rowsPerHalf(rowsPerHalf), m_row(startRow) {}

    ULONG channel() const { return m_row < m_rowsPerHalf ? 2 * m_column : 2 * m_column + 1; }
    ULONG kind() const { return m_row < m_rowsPerHalf ? m_row : m_row - m_rowsPerHalf; }

    // Moves to the next byte; true when that completed a frame.
    bool advance() {
        if (++m_column < m_columns) return false;
        m_column = 0;
        if (++m_row < 2 * m_rowsPerHalf) return false;
        m_row = 0;
        return true;
    }

private:
    ULONG m_columns;
    ULONG m_rowsPerHalf;
    ULONG m_row;
    ULONG m_column = 0;
};

bool decodeRows(const RowLayout& layout, ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    if (input.transferLength == 0) return true;
    if (!ringServes(ring, channels) || channels % 2 != 0) return false;
    if (ring.isFull()) {
        HV_DEBUG_PRINT(layout.overrunText, input.startFrame);
        return false;
    }
    RowCursor cursor(channels, layout.rowsPerHalf, layout.decodeStartRow);
    ULONG write = ring.writePos;
    for (ULONG i = 0; i < input.packetCount; ++i) {
        const IsocPacket& packet = input.packets[i];
        if (packet.status < 0) continue;
        const ULONG length = input.usableLength(packet.offset, packet.length);
        const UCHAR* bytes = input.buffer + (length ? packet.offset : 0);
        for (ULONG b = 0; b < length; ++b) {
            const ULONG channel = cursor.channel();
            LONG& sample = ring.channelData[channel][write];
            switch (cursor.kind()) {
                case kHigh: sample = sampleFromHighByte(bytes[b]); break;
                case kMiddle: sample = LONG(ULONG(sample) | ULONG(bytes[b]) << 8); break;
                case kLow: sample = LONG(ULONG(sample) | bytes[b]); break;
                default:
                    if (bytes[b] != (channel ^ 1)) {
                        ring.writePos = write;
                        return false;
                    }
                    break;
            }
            if (cursor.advance()) write = (write + 1) % ring.capacity;
        }
    }
    ring.writePos = write;
    return true;
}

bool encodeRows(const RowLayout& layout, ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    if (output.transferLength == 0) return true;
    if (!ringServes(ring, channels) || channels % 2 != 0) return false;
    if (ring.isEmpty()) {
        HV_DEBUG_PRINT(layout.underrunText, output.startFrame);
        return false;
    }
    RowCursor cursor(channels, layout.rowsPerHalf, layout.encodeStartRow);
    ULONG read = ring.readPos;
    ULONG64 position = 0;  // packets follow one another from the start of the buffer
    for (ULONG i = 0; i < output.packetCount; ++i) {
        const ULONG declared = output.packets[i].length;
        const ULONG length = output.usableLength(position, declared);
        UCHAR* bytes = length ? output.buffer + position : nullptr;
        position += declared;
        for (ULONG b = 0; b < length; ++b) {
            const ULONG channel = cursor.channel();
            const ULONG kind = cursor.kind();
            if (kind == kHigh && read == ring.writePos) {
                HV_DEBUG_PRINT(layout.underrunText, output.startFrame);
                ring.readPos = read;
                return false;
            }
            const ULONG sample = ULONG(ring.channelData[channel][read]);
            switch (kind) {
                case kHigh: bytes[b] = UCHAR(sample >> 16); break;
                case kMiddle: bytes[b] = UCHAR(sample >> 8); break;
                case kLow: bytes[b] = UCHAR(sample); break;
                default: bytes[b] = UCHAR(channel); break;
            }
            if (cursor.advance()) read = (read + 1) % ring.capacity;
        }
    }
    ring.readPos = read;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Interleaved layouts: every packet starts a frame at channel 0; a cut-off frame is not counted.

template <class Codec>
bool decodeInterleaved(const char* overrunText, ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    if (input.transferLength == 0) return true;
    if (!ringServes(ring, channels)) return false;
    if (ring.isFull()) {
        HV_DEBUG_PRINT(overrunText, input.startFrame);
        return false;
    }
    constexpr ULONG kBytes = Codec::kBytesPerSample;
    const ULONG frameBytes = channels * kBytes;
    ULONG write = ring.writePos;
    for (ULONG i = 0; i < input.packetCount; ++i) {
        const IsocPacket& packet = input.packets[i];
        if (packet.status < 0) continue;
        const ULONG length = input.usableLength(packet.offset, packet.length);
        if (length == 0) continue;
        const UCHAR* bytes = input.buffer + packet.offset;
        const ULONG frames = length / frameBytes;
        for (ULONG done = 0; done < frames;) {
            const ULONG run = std::min(frames - done, ring.capacity - write);
            const ULONG decoded = Codec::decodeFrames(bytes + done * frameBytes, channels, ring.channelData, write, run);
            write = (write + decoded) % ring.capacity;
            if (decoded < run) {
                ring.writePos = write;
                return false;
            }
            done += run;
        }
        // The whole samples of a cut-off frame land in the ring but do not count.
        const ULONG samples = (length - frames * frameBytes) / kBytes;
        const UCHAR* tail = bytes + frames * frameBytes;
        for (ULONG c = 0; c < samples; ++c) {
            if (!Codec::decodeSample(tail + c * kBytes, c, ring.channelData[c][write])) {
                ring.writePos = write;
                return false;
            }
        }
    }
    ring.writePos = write;
    return true;
}

template <class Codec>
bool encodeInterleaved(const char* underrunText, ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    if (output.transferLength == 0) return true;
    if (!ringServes(ring, channels)) return false;
    constexpr ULONG kBytes = Codec::kBytesPerSample;
    const ULONG frameBytes = channels * kBytes;
    ULONG read = ring.readPos;
    auto underrun = [&] {
        HV_DEBUG_PRINT(underrunText, output.startFrame);
        ring.readPos = read;
        return false;
    };
    ULONG64 position = 0;  // packets follow one another from the start of the buffer
    for (ULONG i = 0; i < output.packetCount; ++i) {
        const ULONG declared = output.packets[i].length;
        const ULONG length = output.usableLength(position, declared);
        UCHAR* bytes = length ? output.buffer + position : nullptr;
        position += declared;
        if (length == 0) continue;
        const ULONG frames = length / frameBytes;
        for (ULONG done = 0; done < frames;) {
            const ULONG write = ring.writePos;
            const ULONG available = write >= read ? write - read : ring.capacity - read + write;
            if (available == 0) return underrun();
            const ULONG run = std::min({frames - done, ring.capacity - read, available});
            Codec::encodeFrames(bytes + done * frameBytes, channels, ring.channelData, read, run);
            read = (read + run) % ring.capacity;
            done += run;
        }
        // A frame the packet cuts off is sent in part, and again whole from the next packet.
        ULONG tailBytes = length - frames * frameBytes;
        if (tailBytes == 0) continue;
        if (read == ring.writePos) return underrun();
        UCHAR* tail = bytes + frames * frameBytes;
        for (ULONG c = 0; tailBytes != 0; ++c) {
            UCHAR sample[4];
            Codec::encodeSample(ring.channelData[c][read], c, sample);
            const ULONG part = std::min(tailBytes, kBytes);
            std::memcpy(tail, sample, part);
            tail += part;
            tailBytes -= part;
        }
    }
    ring.readPos = read;
    return true;
}

// Packets of an output transfer follow one another; calls `fill(bytes, length)` for each.
template <class Fill>
void forEachOutputPacket(IsocTransfer& output, Fill fill) {
    ULONG64 position = 0;
    for (ULONG i = 0; i < output.packetCount; ++i) {
        const ULONG declared = output.packets[i].length;
        const ULONG length = output.usableLength(position, declared);
        if (length) fill(output.buffer + position, length);
        position += declared;
    }
}

void zeroTransfer(IsocTransfer& output) {
    const ULONG length = output.usableTransferLength();
    if (length) std::memset(output.buffer, 0, length);
}

}  // namespace

bool USBAudioFormat::decodeTarqo0(ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    return decodeRows(kTarqo0Rows, channels, input, ring);
}

bool USBAudioFormat::decodeTarqo2(ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    return decodeRows(kTarqo2Rows, channels, input, ring);
}

bool USBAudioFormat::decodeTarqo3(ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    return decodeInterleaved<Tarqo3Codec>("USBAudioFormat::decodeTarqo3: sample buffer overrun! (frame %d)\n",
                                          channels, input, ring);
}

bool USBAudioFormat::decodePCM24(ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    return decodeInterleaved<PCM24Codec>("USBAudioFormat::decodePCM24: sample buffer overrun! (frame %d)\n",
                                         channels, input, ring);
}

bool USBAudioFormat::decodePCM24Packed(ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    return decodeInterleaved<PCM24PackedCodec>(
        "USBAudioFormat::decodePCM24Packed: sample buffer overrun! (frame %d)\n", channels, input, ring);
}

bool USBAudioFormat::encodeTarqo0(ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    return encodeRows(kTarqo0Rows, channels, output, ring);
}

bool USBAudioFormat::encodeTarqo2(ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    return encodeRows(kTarqo2Rows, channels, output, ring);
}

bool USBAudioFormat::encodeTarqo3(ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    return encodeInterleaved<Tarqo3Codec>("USBAudioFormat::encodeTarqo3: output buffer underrun! (frame %d)\n",
                                          channels, output, ring);
}

bool USBAudioFormat::encodePCM24(ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    return encodeInterleaved<PCM24Codec>("USBAudioFormat::encodePCM24: output buffer underrun! (frame %d)\n",
                                         channels, output, ring);
}

bool USBAudioFormat::encodePCM24Packed(ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    return encodeInterleaved<PCM24PackedCodec>(
        "USBAudioFormat::encodePCM24Packed: output buffer underrun! (frame %d)\n", channels, output, ring);
}

void USBAudioFormat::silenceTarqo2(ULONG channels, IsocTransfer& output) {
    zeroTransfer(output);
    const ULONG h = channels / 2;
    if (h == 0) return;
    // The marker rows of an encoding that starts at 5h: odd channels' markers first, then even.
    forEachOutputPacket(output, [h](UCHAR* bytes, ULONG length) {
        ULONG group = 0;
        for (ULONG start = 2 * h; start < length; start += 4 * h, ++group) {
            const ULONG odd = group % 2 == 0 ? 1 : 0;
            for (ULONG k = 0; k < h && start + k < length; ++k) bytes[start + k] = UCHAR(2 * k + odd);
        }
    });
}

void USBAudioFormat::silenceTarqo3(ULONG channels, IsocTransfer& output) {
    zeroTransfer(output);
    if (channels == 0) return;
    forEachOutputPacket(output, [channels](UCHAR* bytes, ULONG length) {
        ULONG channel = 0;
        for (ULONG marker = 3; marker < length; marker += 4) {
            bytes[marker] = UCHAR(channel);
            channel = channel + 1 == channels ? 0 : channel + 1;
        }
    });
}

bool USBAudioFormat::decode(UCHAR format, ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    switch (format) {
        case kTarqo0: return decodeTarqo0(channels, input, ring);
        case kTarqo2: return decodeTarqo2(channels, input, ring);
        case kTarqo3: return decodeTarqo3(channels, input, ring);
        case kPCM24: return decodePCM24(channels, input, ring);
        case kPCM24Packed: return decodePCM24Packed(channels, input, ring);
        default: return false;
    }
}

bool USBAudioFormat::encode(UCHAR format, ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    switch (format) {
        case kTarqo0: return encodeTarqo0(channels, output, ring);
        case kTarqo2: return encodeTarqo2(channels, output, ring);
        case kTarqo3: return encodeTarqo3(channels, output, ring);
        case kPCM24: return encodePCM24(channels, output, ring);
        case kPCM24Packed: return encodePCM24Packed(channels, output, ring);
        default: return false;
    }
}

void USBAudioFormat::silence(UCHAR format, ULONG channels, IsocTransfer& output) {
    switch (format) {
        case kTarqo0:
        case kPCM24:
        case kPCM24Packed: zeroTransfer(output); break;
        case kTarqo2: silenceTarqo2(channels, output); break;
        case kTarqo3: silenceTarqo3(channels, output); break;
        default: break;
    }
}
