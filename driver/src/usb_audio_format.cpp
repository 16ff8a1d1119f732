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

constexpr RowLayout kTarqo0Rows = {3, 2, 4,
                                   "USBAudioFormat::decodeTarqo0: sample buffer overrun! (frame %d)\n",
                                   "USBAudioFormat::encodeTarqo0: output buffer underrun! (frame %d)\n"};
constexpr RowLayout kTarqo2Rows = {4, 3, 5,
                                   "USBAudioFormat::decodeTarqo2: sample buffer overrun! (frame %d)\n",
                                   "USBAudioFormat::encodeTarqo2: output buffer underrun! (frame %d)\n"};

enum ByteKind : ULONG { kHigh = 0, kMiddle = 1, kLow = 2, kMarker = 3 };

// The position in a row-layout frame, moved a row segment at a time: all bytes of a segment are
// of one kind and belong to channels 2k (first half) or 2k + 1 (second half) for consecutive k.
class RowCursor {
public:
    RowCursor(ULONG channels, ULONG rowsPerHalf, ULONG startRow)
        : m_columns(channels / 2), m_rowsPerHalf(rowsPerHalf), m_row(startRow) {}

    ULONG column() const { return m_column; }
    ULONG oddChannels() const { return m_row < m_rowsPerHalf ? 0 : 1; }
    ULONG kind() const { return m_row < m_rowsPerHalf ? m_row : m_row - m_rowsPerHalf; }
    ULONG leftInRow() const { return m_columns - m_column; }

    // Moves on by `bytes` (at most what is left in the row); true when that completed a frame.
    bool advance(ULONG bytes) {
        m_column += bytes;
        if (m_column < m_columns) return false;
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

// Places a row segment of `count` bytes into slot `at`, from column `column`; false when a
// marker is wrong (decoding wants each channel's partner: c XOR 1).
bool decodeSegment(const UCHAR* bytes, ULONG count, ULONG kind, ULONG column, ULONG odd, LONG* const* ring,
                   ULONG at) {
    LONG* const* channel = ring + 2 * column + odd;
    switch (kind) {
        case kHigh:
            for (ULONG i = 0; i < count; ++i) channel[2 * i][at] = sampleFromHighByte(bytes[i]);
            return true;
        case kMiddle:
            for (ULONG i = 0; i < count; ++i)
                channel[2 * i][at] = LONG(ULONG(channel[2 * i][at]) | ULONG(bytes[i]) << 8);
            return true;
        case kLow:
            for (ULONG i = 0; i < count; ++i) channel[2 * i][at] = LONG(ULONG(channel[2 * i][at]) | bytes[i]);
            return true;
        default:
            for (ULONG i = 0; i < count; ++i) {
                if (bytes[i] != ((2 * (column + i) + odd) ^ 1)) return false;
            }
            return true;
    }
}

void encodeSegment(UCHAR* bytes, ULONG count, ULONG kind, ULONG column, ULONG odd, LONG* const* ring,
                   ULONG at) {
    LONG* const* channel = ring + 2 * column + odd;
    switch (kind) {
        case kHigh:
            for (ULONG i = 0; i < count; ++i) bytes[i] = UCHAR(ULONG(channel[2 * i][at]) >> 16);
            break;
        case kMiddle:
            for (ULONG i = 0; i < count; ++i) bytes[i] = UCHAR(ULONG(channel[2 * i][at]) >> 8);
            break;
        case kLow:
            for (ULONG i = 0; i < count; ++i) bytes[i] = UCHAR(channel[2 * i][at]);
            break;
        default:
            for (ULONG i = 0; i < count; ++i) bytes[i] = UCHAR(2 * (column + i) + odd);
            break;
    }
}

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
        for (ULONG b = 0; b < length;) {
            const ULONG count = std::min(length - b, cursor.leftInRow());
            if (!decodeSegment(bytes + b, count, cursor.kind(), cursor.column(), cursor.oddChannels(),
                               ring.channelData, write)) {
                ring.writePos = write;
                return false;
            }
            b += count;
            if (cursor.advance(count)) write = write + 1 == ring.capacity ? 0 : write + 1;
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
        for (ULONG b = 0; b < length;) {
            // A high byte begins a sample: the frame must be there (the read position moves only
            // between frames, so one look per segment sees what each byte would).
            if (cursor.kind() == kHigh && read == ring.writePos) {
                HV_DEBUG_PRINT(layout.underrunText, output.startFrame);
                ring.readPos = read;
                return false;
            }
            const ULONG count = std::min(length - b, cursor.leftInRow());
            encodeSegment(bytes + b, count, cursor.kind(), cursor.column(), cursor.oddChannels(),
                          ring.channelData, read);
            b += count;
            if (cursor.advance(count)) read = read + 1 == ring.capacity ? 0 : read + 1;
        }
    }
    ring.readPos = read;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Interleaved layouts: every packet starts a frame at channel 0; a cut-off frame is not counted.
// Whole frames are gathered across packets into batches of rows (one pointer per frame), so the
// codecs convert long runs however short the packets are. A batch never runs past the end of the
// ring, and a cut-off frame first flushes the batch, so everything happens in the wire's order.

constexpr ULONG kBatchFrames = 64;

// Whole frames in a packet. Packets of a transfer mostly have one length, so the division (slow
// beside everything else per packet) is done once per length.
class FrameCounter {
public:
    explicit FrameCounter(ULONG frameBytes) : m_frameBytes(frameBytes) {}
    ULONG frames(ULONG length) {
        if (length != m_length) {
            m_length = length;
            m_frames = length / m_frameBytes;
        }
        return m_frames;
    }

private:
    ULONG m_frameBytes;
    ULONG m_length = 0;
    ULONG m_frames = 0;
};

template <class Codec>
class DecodeBatch {
public:
    DecodeBatch(ULONG channels, AudioBuffer& ring)
        : m_channels(channels), m_ring(ring), m_write(ring.writePos) {}

    // Adds `frames` frames of `frameBytes` each from `first` on.
    bool add(const UCHAR* first, ULONG frameBytes, ULONG frames) {
        while (frames != 0) {
            const ULONG room = std::min(kBatchFrames - m_count, m_ring.capacity - m_write - m_count);
            const ULONG take = std::min(frames, room);
            for (ULONG f = 0; f < take; ++f, first += frameBytes) {
                __builtin_prefetch(first);  // packets lie apart; have them near before the batch runs
                m_rows[m_count + f] = first;
            }
            m_count += take;
            frames -= take;
            if (take == room && !flush()) return false;
        }
        return true;
    }

    // Converts the batch; false when a marker was wrong (the frames before it count).
    bool flush() {
        const ULONG decoded = Codec::decodeRows(m_rows, m_channels, m_ring.channelData, m_write, m_count);
        const bool whole = decoded == m_count;
        m_write += decoded;  // a batch never passes the end of the ring
        if (m_write == m_ring.capacity) m_write = 0;
        m_count = 0;
        m_ring.writePos = m_write;
        return whole;
    }

    // The whole samples of a cut-off frame land in the ring's next slot but do not count.
    bool partial(const UCHAR* tail, ULONG samples) {
        if (!flush()) return false;
        for (ULONG c = 0; c < samples; ++c) {
            if (!Codec::decodeSample(tail + c * Codec::kBytesPerSample, c, m_ring.channelData[c][m_write]))
                return false;
        }
        return true;
    }

private:
    const ULONG m_channels;
    AudioBuffer& m_ring;
    ULONG m_write;
    ULONG m_count = 0;
    const UCHAR* m_rows[kBatchFrames];
};

template <class Codec>
bool decodeInterleaved(const char* overrunText, ULONG channels, IsocTransfer& input, AudioBuffer& ring) {
    if (input.transferLength == 0) return true;
    if (!ringServes(ring, channels)) return false;
    if (ring.isFull()) {
        HV_DEBUG_PRINT(overrunText, input.startFrame);
        return false;
    }
    const ULONG frameBytes = channels * Codec::kBytesPerSample;
    FrameCounter counter(frameBytes);
    DecodeBatch<Codec> batch(channels, ring);
    for (ULONG i = 0; i < input.packetCount; ++i) {
        const IsocPacket& packet = input.packets[i];
        if (packet.status < 0) continue;
        const ULONG length = input.usableLength(packet.offset, packet.length);
        if (length == 0) continue;
        const UCHAR* bytes = input.buffer + packet.offset;
        const ULONG frames = counter.frames(length);
        if (!batch.add(bytes, frameBytes, frames)) return false;
        const ULONG tailBytes = length - frames * frameBytes;
        if (tailBytes >= Codec::kBytesPerSample &&
            !batch.partial(bytes + frames * frameBytes, tailBytes / Codec::kBytesPerSample)) {
            return false;
        }
    }
    return batch.flush();
}

template <class Codec>
class EncodeBatch {
public:
    EncodeBatch(ULONG channels, AudioBuffer& ring)
        : m_channels(channels), m_ring(ring), m_read(ring.readPos), m_available(ring.fill()) {}

    // Adds `frames` frames of `frameBytes` each from `first` on; false when the ring runs out
    // before one of them (the frames before it are sent).
    bool add(UCHAR* first, ULONG frameBytes, ULONG frames) {
        while (frames != 0) {
            const ULONG room = std::min(kBatchFrames - m_count, m_ring.capacity - m_read - m_count);
            const ULONG take = std::min({frames, room, m_available});
            for (ULONG f = 0; f < take; ++f, first += frameBytes) m_rows[m_count + f] = first;
            m_count += take;
            m_available -= take;
            frames -= take;
            if (take == room) flush();
            if (frames != 0 && m_available == 0) {
                flush();
                return false;
            }
        }
        return true;
    }

    void flush() {
        Codec::encodeRows(m_rows, m_channels, m_ring.channelData, m_read, m_count);
        m_read += m_count;  // a batch never passes the end of the ring
        if (m_read == m_ring.capacity) m_read = 0;
        m_count = 0;
        m_ring.readPos = m_read;
    }

    // A frame the packet cuts off is sent in part, and again whole from the next packet.
    bool partial(UCHAR* tail, ULONG bytes) {
        flush();
        if (m_available == 0) return false;
        for (ULONG c = 0; bytes != 0; ++c) {
            UCHAR sample[4];
            Codec::encodeSample(m_ring.channelData[c][m_read], c, sample);
            const ULONG part = std::min(bytes, Codec::kBytesPerSample);
            std::memcpy(tail, sample, part);
            tail += part;
            bytes -= part;
        }
        return true;
    }

private:
    const ULONG m_channels;
    AudioBuffer& m_ring;
    ULONG m_read;
    ULONG m_available;
    ULONG m_count = 0;
    UCHAR* m_rows[kBatchFrames];
};

template <class Codec>
bool encodeInterleaved(const char* underrunText, ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    if (output.transferLength == 0) return true;
    if (!ringServes(ring, channels)) return false;
    const ULONG frameBytes = channels * Codec::kBytesPerSample;
    FrameCounter counter(frameBytes);
    EncodeBatch<Codec> batch(channels, ring);
    auto underrun = [&] {
        HV_DEBUG_PRINT(underrunText, output.startFrame);
        return false;
    };
    ULONG64 position = 0;  // packets follow one another from the start of the buffer
    for (ULONG i = 0; i < output.packetCount; ++i) {
        const ULONG declared = output.packets[i].length;
        const ULONG length = output.usableLength(position, declared);
        UCHAR* bytes = length ? output.buffer + position : nullptr;
        position += declared;
        if (length == 0) continue;
        const ULONG frames = counter.frames(length);
        if (!batch.add(bytes, frameBytes, frames)) return underrun();
        const ULONG tailBytes = length - frames * frameBytes;
        if (tailBytes != 0 && !batch.partial(bytes + frames * frameBytes, tailBytes)) return underrun();
    }
    batch.flush();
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
    return encodeInterleaved<Tarqo3Codec>(
        "USBAudioFormat::encodeTarqo3: output buffer underrun! (frame %d)\n", channels, output, ring);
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
        case kTarqo0:
            return decodeTarqo0(channels, input, ring);
        case kTarqo2:
            return decodeTarqo2(channels, input, ring);
        case kTarqo3:
            return decodeTarqo3(channels, input, ring);
        case kPCM24:
            return decodePCM24(channels, input, ring);
        case kPCM24Packed:
            return decodePCM24Packed(channels, input, ring);
        default:
            return false;
    }
}

namespace {

// Packets [first, end) of an input transfer, decoded as a transfer of their own (the whole
// transfer as it is when that is all of it).
bool decodePackets(UCHAR format, ULONG channels, IsocTransfer& input, ULONG first, ULONG end,
                   AudioBuffer& ring) {
    if (first == 0 && end == input.packetCount) return USBAudioFormat::decode(format, channels, input, ring);
    if (first == end) return true;
    IsocTransfer part = input;
    part.packets = input.packets + first;
    part.packetCount = end - first;
    part.clampedPackets = 0;
    const bool decoded = USBAudioFormat::decode(format, channels, part, ring);
    input.clampedPackets += part.clampedPackets;
    return decoded;
}

// Silent frames written before the frame a row layout has begun at the write position, which
// the next transfer finishes.
void silenceBeforeBegunFrame(AudioBuffer& ring, ULONG frames) {
    if (!ring.positionsValid()) return;
    LONG begun[AudioBuffer::kMaxChannels] = {};
    const ULONG channels = std::min<ULONG>(ring.channels, AudioBuffer::kMaxChannels);
    const ULONG at = ring.writePos;
    for (ULONG c = 0; c < channels; ++c) begun[c] = ring.channelData[c][at];
    ring.silenceNumWriteSamples(frames);
    if (ring.writePos == at) return;
    for (ULONG c = 0; c < channels; ++c) ring.channelData[c][ring.writePos] = begun[c];
}

}  // namespace

bool USBAudioFormat::decodeAcrossMissedPackets(UCHAR format, ULONG channels, ULONG frameBytes,
                                               IsocTransfer& input, AudioBuffer& ring) {
    // The row layouts run frames across packets: after a gap the frame cannot be picked up again,
    // so the transfer decodes as it came and its silence follows it.
    const bool rowLayout = format == kTarqo0 || format == kTarqo2;
    ULONG first = 0;
    ULONG silenceAfter = 0;
    for (ULONG i = 0; i < input.packetCount; ++i) {
        const IsocPacket& packet = input.packets[i];
        if (packet.status != LONG(USBD_STATUS_ISO_NOT_ACCESSED_LATE)) continue;
        const ULONG frames = frameBytes != 0 ? packet.length / frameBytes : 0;
        if (rowLayout) {
            silenceAfter += frames;
            continue;
        }
        if (!decodePackets(format, channels, input, first, i, ring)) return false;
        ring.silenceNumWriteSamples(frames);
        first = i + 1;
    }
    if (!decodePackets(format, channels, input, first, input.packetCount, ring)) return false;
    if (silenceAfter != 0) silenceBeforeBegunFrame(ring, silenceAfter);
    return true;
}

bool USBAudioFormat::encode(UCHAR format, ULONG channels, IsocTransfer& output, AudioBuffer& ring) {
    switch (format) {
        case kTarqo0:
            return encodeTarqo0(channels, output, ring);
        case kTarqo2:
            return encodeTarqo2(channels, output, ring);
        case kTarqo3:
            return encodeTarqo3(channels, output, ring);
        case kPCM24:
            return encodePCM24(channels, output, ring);
        case kPCM24Packed:
            return encodePCM24Packed(channels, output, ring);
        default:
            return false;
    }
}

void USBAudioFormat::silence(UCHAR format, ULONG channels, IsocTransfer& output) {
    switch (format) {
        case kTarqo0:
        case kPCM24:
        case kPCM24Packed:
            zeroTransfer(output);
            break;
        case kTarqo2:
            silenceTarqo2(channels, output);
            break;
        case kTarqo3:
            silenceTarqo3(channels, output);
            break;
        default:
            break;
    }
}
