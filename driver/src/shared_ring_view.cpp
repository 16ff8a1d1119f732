#include "shared_ring_view.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic_ref<std::uint32_t> word(SharedBufferHeader* header, std::uint32_t SharedBufferHeader::*field) {
    return std::atomic_ref<std::uint32_t>(header->*field);
}

}  // namespace

bool SharedRingView::attach(void* base, ULONG64 bytes, ULONG bufferSize, ULONG numInputs, ULONG numOutputs) {
    detach();
    if (!base || reinterpret_cast<std::uintptr_t>(base) % alignof(SharedBufferHeader) != 0) return false;
    if (bufferSize == 0 || bytes < sharedBufferSize(bufferSize, numInputs, numOutputs)) return false;
    header_ = static_cast<SharedBufferHeader*>(base);
    bufferSize_ = bufferSize;
    numInputs_ = numInputs;
    numOutputs_ = numOutputs;
    return true;
}

void SharedRingView::detach() {
    header_ = nullptr;
    bufferSize_ = numInputs_ = numOutputs_ = 0;
}

bool SharedRingView::headerMatches() const {
    if (!header_) return false;
    const ULONG64 size = sharedBufferSize(bufferSize_, numInputs_, numOutputs_);
    return word(header_, &SharedBufferHeader::totalSize).load(std::memory_order_relaxed) == size &&
           word(header_, &SharedBufferHeader::bufferSize).load(std::memory_order_relaxed) == bufferSize_ &&
           word(header_, &SharedBufferHeader::numInputs).load(std::memory_order_relaxed) == numInputs_ &&
           word(header_, &SharedBufferHeader::numOutputs).load(std::memory_order_relaxed) == numOutputs_ &&
           word(header_, &SharedBufferHeader::reserved0).load(std::memory_order_relaxed) == 0 &&
           word(header_, &SharedBufferHeader::reserved1).load(std::memory_order_relaxed) == 0;
}

ULONG SharedRingView::inputMask() const {
    return word(header_, &SharedBufferHeader::inputMask).load(std::memory_order_relaxed);
}

ULONG SharedRingView::outputMask() const {
    return word(header_, &SharedBufferHeader::outputMask).load(std::memory_order_relaxed);
}

// The period counters publish slot contents, so they are read with acquire and raised with release.
ULONG SharedRingView::inputPeriods() const {
    return word(header_, &SharedBufferHeader::inputPeriods).load(std::memory_order_acquire);
}

ULONG SharedRingView::outputPeriods() const {
    return word(header_, &SharedBufferHeader::outputPeriods).load(std::memory_order_acquire);
}

void SharedRingView::incrementInputPeriods() {
    word(header_, &SharedBufferHeader::inputPeriods).fetch_add(1, std::memory_order_acq_rel);
}

void SharedRingView::incrementOutputPeriods() {
    word(header_, &SharedBufferHeader::outputPeriods).fetch_add(1, std::memory_order_acq_rel);
}

void SharedRingView::resetPeriods() {
    word(header_, &SharedBufferHeader::inputPeriods).store(1, std::memory_order_release);
    word(header_, &SharedBufferHeader::outputPeriods).store(1, std::memory_order_release);
}

LONG* SharedRingView::sample(ULONG period, ULONG channel) const {
    auto* bytes = reinterpret_cast<unsigned char*>(header_);
    return reinterpret_cast<LONG*>(
        bytes + sharedBufferSampleOffset(period, channel, 0, bufferSize_, numInputs_, numOutputs_));
}

LONG* SharedRingView::inputChannel(ULONG period, ULONG channel) const {
    return sample(period, channel);
}

const LONG* SharedRingView::outputChannel(ULONG period, ULONG channel) const {
    return sample(period, numInputs_ + channel);
}
