// A ring of up to 16 channels of samples (24-bit values right-aligned and sign-extended in 32-bit
// words). The driver's clients, its mix buffer and the outside WDM audio driver exchange audio
// through it; its layout is part of that outside interface and must not change.
#pragma once

#include <wdf/kernel_types.h>

#include <cstddef>

class SharedRingView;

class AudioBuffer {
public:
    static constexpr ULONG kMaxChannels = 16;
    static constexpr ULONG kMinFrames = 3;
    // The range of a 24-bit sample, to which a mix is clipped.
    static constexpr LONG kSampleMax = 0x7FFFFF;
    static constexpr LONG kSampleMin = -0x800000;

    AudioBuffer() = default;
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Shapes the ring as `channels` arrays of `frames` samples, zeroed; positions 0. A ring that
    // already has this shape keeps its memory and samples. Fails for more than 16 channels, fewer
    // than 3 frames, or no memory (the ring is then empty). 0 channels is a ring with no arrays.
    bool init(ULONG channels, ULONG frames);
    void free();

    // Zeroes every sample; read 0, write `prefillFrames` when that is below the capacity.
    void reset(ULONG prefillFrames);

    // Appends output period `period` of a client's shared ring (masked-off channels as silence).
    // A period that does not fit leaves the ring as it is.
    void copyFromOutput(const SharedRingView& ring, ULONG period, bool advance);

    // Moves frames into input period `period` of a client's shared ring at `inputFill`, up to a
    // whole period, and adds them to `inputFill`. Masked-off channels are not written.
    void copyToInput(const SharedRingView& ring, ULONG period, ULONG& inputFill, bool advance);

    // Mixes `frames` of `source`, the index-th of `count` clients, into this ring (the device's mix
    // ring, used linearly). The first client's frames are copied, later ones added; the last
    // client's pass clips the sums to 24 bits and publishes the frames.
    void mix(AudioBuffer& source, ULONG frames, ULONG index, ULONG count);

    // Appends up to `frames` frames of silence, as many as there is room for.
    void silenceNumWriteSamples(ULONG frames);

    // Frames that can be read, and frames that can still be written (the ring holds capacity - 1).
    ULONG fill() const;
    ULONG room() const;
    bool isEmpty() const { return readPos == writePos; }
    bool isFull() const { return capacity != 0 && (writePos + 1) % capacity == readPos; }
    // Positions are also written by the outside driver: every operation checks them first.
    bool positionsValid() const { return capacity != 0 && readPos < capacity && writePos < capacity; }

    // The shared layout, in this order.
    ULONG channels = 0;
    ULONG capacity = 0;                    // frames per channel
    ULONG readPos = 0;                     // next frame to read
    ULONG writePos = 0;                    // next frame to write
    LONG* channelData[kMaxChannels] = {};  // null beyond `channels`
};

static_assert(sizeof(AudioBuffer) == 16 + AudioBuffer::kMaxChannels * sizeof(void*));
static_assert(offsetof(AudioBuffer, channels) == 0 && offsetof(AudioBuffer, capacity) == 4 &&
              offsetof(AudioBuffer, readPos) == 8 && offsetof(AudioBuffer, writePos) == 12 &&
              offsetof(AudioBuffer, channelData) == 16);
