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
        : columns_(channels / 2), rowsPerHalf_(rowsPerHalf), row_(startRow) {}

    ULONG column() const { return column_; }
    ULONG oddChannels() const { return row_ < rowsPerHalf_ ? 0 : 1; }
    ULONG kind() const { return row_ < rowsPerHalf_ ? row_ : row_ - rowsPerHalf_; }
    ULONG leftInRow() const { return columns_ - column_; }

    // Moves on by `bytes` (at most what is left in the row); true when that completed a frame.
    bool advance(ULONG bytes) {
        column_ += bytes;
        if (column_ < columns_) return false;
        column_ = 0;
        if (++row_ < 2 * rowsPerHalf_) return false;
        row_ = 0;
        return true;
    }

private:
    ULONG columns_;
    ULONG rowsPerHalf_;
    ULONG row_;
    ULONG column_ = 0;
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
    explicit FrameCounter(ULONG frameBytes) : frameBytes_(frameBytes) {}
    ULONG frames(ULONG length) {
        if (length != length_) {
            length_ = length;
            frames_ = length / frameBytes_;
        }
        return frames_;
    }

private:
    ULONG frameBytes_;
    ULONG length_ = 0;
    ULONG frames_ = 0;
};

template <class Codec>
class DecodeBatch {
public:
    DecodeBatch(ULONG channels, AudioBuffer& ring)
        : channels_(channels), ring_(ring), write_(ring.writePos) {}

    // Adds `frames` frames of `frameBytes` each from `first` on.
    bool add(const UCHAR* first, ULONG frameBytes, ULONG frames) {
        while (frames != 0) {
            const ULONG room = std::min(kBatchFrames - count_, ring_.capacity - write_ - count_);
            const ULONG take = std::min(frames, room);
            for (ULONG f = 0; f < take; ++f, first += frameBytes) {
                PreFetchCacheLine(PF_TEMPORAL_LEVEL_1,
                                  first);  // packets lie apart; have them near before the batch runs
                rows_[count_ + f] = first;
            }
            count_ += take;
            frames -= take;
            if (take == room && !flush()) return false;
        }
        return true;
    }

    // Converts the batch; false when a marker was wrong (the frames before it count).
    bool flush() {
        const ULONG decoded = Codec::decodeRows(rows_, channels_, ring_.channelData, write_, count_);
        const bool whole = decoded == count_;
        write_ += decoded;  // a batch never passes the end of the ring
        if (write_ == ring_.capacity) write_ = 0;
        count_ = 0;
        ring_.writePos = write_;
        return whole;
    }

    // The whole samples of a cut-off frame land in the ring's next slot but do not count.
    bool partial(const UCHAR* tail, ULONG samples) {
        if (!flush()) return false;
        for (ULONG c = 0; c < samples; ++c) {
            if (!Codec::decodeSample(tail + c * Codec::kBytesPerSample, c, ring_.channelData[c][write_]))
                return false;
        }
        return true;
    }

private:
    const ULONG channels_;
    AudioBuffer& ring_;
    ULONG write_;
    ULONG count_ = 0;
    const UCHAR* rows_[kBatchFrames];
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
        : channels_(channels), ring_(ring), read_(ring.readPos), available_(ring.fill()) {}

    // Adds `frames` frames of `frameBytes` each from `first` on; false when the ring runs out
    // before one of them (the frames before it are sent).
    bool add(UCHAR* first, ULONG frameBytes, ULONG frames) {
        while (frames != 0) {
            const ULONG room = std::min(kBatchFrames - count_, ring_.capacity - read_ - count_);
            const ULONG take = std::min({frames, room, available_});
            for (ULONG f = 0; f < take; ++f, first += frameBytes) rows_[count_ + f] = first;
            count_ += take;
            available_ -= take;
            frames -= take;
            if (take == room) flush();
            if (frames != 0 && available_ == 0) {
                flush();
                return false;
            }
        }
        return true;
    }

    void flush() {
        Codec::encodeRows(rows_, channels_, ring_.channelData, read_, count_);
        read_ += count_;  // a batch never passes the end of the ring
        if (read_ == ring_.capacity) read_ = 0;
        count_ = 0;
        ring_.readPos = read_;
    }

    // A frame the packet cuts off is sent in part, and again whole from the next packet.
    bool partial(UCHAR* tail, ULONG bytes) {
        flush();
        if (available_ == 0) return false;
        for (ULONG c = 0; bytes != 0; ++c) {
            UCHAR sample[4];
            Codec::encodeSample(ring_.channelData[c][read_], c, sample);
            const ULONG part = std::min(bytes, Codec::kBytesPerSample);
            std::memcpy(tail, sample, part);
            tail += part;
            bytes -= part;
        }
        return true;
    }

private:
    const ULONG channels_;
    AudioBuffer& ring_;
    ULONG read_;
    ULONG available_;
    ULONG count_ = 0;
    UCHAR* rows_[kBatchFrames];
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
        if (!USBD_ERROR(packet.status)) continue;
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
