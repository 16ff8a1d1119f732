#include "shared_ring_view.h"

#include <wdf/kernel.h>

#include <cstdint>

namespace {

// The period counters as the kernel's interlocked routines take them.
LONG volatile* counter(ULONG& field) {
    return reinterpret_cast<LONG volatile*>(&field);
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
    return ReadULongNoFence(&header_->totalSize) == size &&
           ReadULongNoFence(&header_->bufferSize) == bufferSize_ &&
           ReadULongNoFence(&header_->numInputs) == numInputs_ &&
           ReadULongNoFence(&header_->numOutputs) == numOutputs_ &&
           ReadULongNoFence(&header_->reserved0) == 0 && ReadULongNoFence(&header_->reserved1) == 0;
}

ULONG SharedRingView::inputMask() const {
    return ReadULongNoFence(&header_->inputMask);
}

ULONG SharedRingView::outputMask() const {
    return ReadULongNoFence(&header_->outputMask);
}

// The period counters publish slot contents, so they are read with acquire and raised with release.
ULONG SharedRingView::inputPeriods() const {
    return ReadULongAcquire(&header_->inputPeriods);
}

ULONG SharedRingView::outputPeriods() const {
    return ReadULongAcquire(&header_->outputPeriods);
}

void SharedRingView::incrementInputPeriods() {
    InterlockedIncrement(counter(header_->inputPeriods));
}

bool SharedRingView::advanceOutputPeriodsFrom(ULONG seen) {
    return ULONG(InterlockedCompareExchange(counter(header_->outputPeriods), LONG(seen + 1), LONG(seen))) ==
           seen;
}

void SharedRingView::resetPeriods() {
    WriteULongRelease(&header_->inputPeriods, 1);
    WriteULongRelease(&header_->outputPeriods, 1);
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
