#include "host_buffers.h"

#include <new>

namespace {

LONG* ringChannel(const SharedBufferHeader* ring, ULONG period, ULONG channel, ULONG bufferSize) {
    const std::uint64_t offset =
        sharedBufferSampleOffset(period, channel, 0, bufferSize, kDriverChannels, kDriverChannels);
    return reinterpret_cast<LONG*>(const_cast<char*>(reinterpret_cast<const char*>(ring)) + offset);
}

}  // namespace

bool HostBuffers::allocate(ULONG bufferSize) {
    samples_.reset(new (std::nothrow) LONG[std::size_t(4) * kDriverChannels * bufferSize]());
    bufferSize_ = samples_ ? bufferSize : 0;
    return samples_ != nullptr;
}

void HostBuffers::free() {
    samples_.reset();
    bufferSize_ = 0;
}

void copyInputs(const SharedBufferHeader* ring, const HostBuffers& host, ULONG inputMask, int half,
                ULONG period) {
    const ULONG size = host.bufferSize();
    for (ULONG c = 0; c < kDriverChannels; ++c) {
        if (!(inputMask & (1u << c))) continue;
        const LONG* from = ringChannel(ring, period, c, size);
        LONG* to = host.input(c, half);
        for (ULONG f = 0; f < size; ++f) to[f] = ringToHost(from[f]);
    }
}

void copyOutputs(SharedBufferHeader* ring, const HostBuffers& host, ULONG outputMask, int half,
                 ULONG period) {
    const ULONG size = host.bufferSize();
    for (ULONG c = 0; c < kDriverChannels; ++c) {
        if (!(outputMask & (1u << c))) continue;
        const LONG* from = host.output(c, half);
        LONG* to = ringChannel(ring, period, kDriverChannels + c, size);
        for (ULONG f = 0; f < size; ++f) to[f] = hostToRing(from[f]);
    }
}
