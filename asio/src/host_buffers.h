// The host's double buffers and the period exchange between them and the shared ring.
//
// The host buffers are one array of 40 blocks of bufferSize samples: input channel c uses blocks
// c (half 0) and c + 20 (half 1), output channel c blocks c + 10 and c + 30. The ring holds
// 24-bit samples right-aligned in 32 bits; the host gets them in the upper 24 bits.
#pragma once

#include <hvaudio_protocol.h>

#include <win32/wintypes.h>

#include <memory>

inline constexpr ULONG kDriverChannels = 10;  // inputs, and as many outputs

class HostBuffers {
public:
    // 40 × bufferSize samples; false when there is no memory for them.
    bool allocate(ULONG bufferSize);
    void free();
    bool allocated() const { return samples_ != nullptr; }
    ULONG bufferSize() const { return bufferSize_; }

    LONG* input(ULONG channel, int half) const { return block(channel + 2 * kDriverChannels * half); }
    LONG* output(ULONG channel, int half) const {
        return block(kDriverChannels + channel + 2 * kDriverChannels * half);
    }

private:
    LONG* block(ULONG index) const { return samples_.get() + std::size_t(index) * bufferSize_; }

    std::unique_ptr<LONG[]> samples_;
    ULONG bufferSize_ = 0;
};

// One period's move between the ring's slot of `period` and a half of the host buffers, for the
// channels of `mask`. The ring's shape is the one the driver wrote (10 and 10 channels of the
// host buffers' size), never read back from the shared header.
void copyInputs(const SharedBufferHeader* ring, const HostBuffers& host, ULONG inputMask, int half,
                ULONG period);
void copyOutputs(SharedBufferHeader* ring, const HostBuffers& host, ULONG outputMask, int half, ULONG period);

// The sample shifts between the ring and the host.
constexpr LONG ringToHost(LONG sample) {
    return static_cast<LONG>(static_cast<ULONG>(sample) << 8);
}
constexpr LONG hostToRing(LONG sample) {
    return sample >> 8;
}
