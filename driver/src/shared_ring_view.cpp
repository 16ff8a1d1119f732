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
    m_header = static_cast<SharedBufferHeader*>(base);
    m_bufferSize = bufferSize;
    m_numInputs = numInputs;
    m_numOutputs = numOutputs;
    return true;
}

void SharedRingView::detach() {
    m_header = nullptr;
    m_bufferSize = m_numInputs = m_numOutputs = 0;
}

bool SharedRingView::headerMatches() const {
    if (!m_header) return false;
    const ULONG64 size = sharedBufferSize(m_bufferSize, m_numInputs, m_numOutputs);
    return word(m_header, &SharedBufferHeader::totalSize).load(std::memory_order_relaxed) == size &&
           word(m_header, &SharedBufferHeader::bufferSize).load(std::memory_order_relaxed) == m_bufferSize &&
           word(m_header, &SharedBufferHeader::numInputs).load(std::memory_order_relaxed) == m_numInputs &&
           word(m_header, &SharedBufferHeader::numOutputs).load(std::memory_order_relaxed) == m_numOutputs &&
           word(m_header, &SharedBufferHeader::reserved0).load(std::memory_order_relaxed) == 0 &&
           word(m_header, &SharedBufferHeader::reserved1).load(std::memory_order_relaxed) == 0;
}

ULONG SharedRingView::inputMask() const {
    return word(m_header, &SharedBufferHeader::inputMask).load(std::memory_order_relaxed);
}

ULONG SharedRingView::outputMask() const {
    return word(m_header, &SharedBufferHeader::outputMask).load(std::memory_order_relaxed);
}

// The period counters publish slot contents, so they are read with acquire and raised with release.
ULONG SharedRingView::inputPeriods() const {
    return word(m_header, &SharedBufferHeader::inputPeriods).load(std::memory_order_acquire);
}

ULONG SharedRingView::outputPeriods() const {
    return word(m_header, &SharedBufferHeader::outputPeriods).load(std::memory_order_acquire);
}

void SharedRingView::incrementInputPeriods() {
    word(m_header, &SharedBufferHeader::inputPeriods).fetch_add(1, std::memory_order_acq_rel);
}

void SharedRingView::incrementOutputPeriods() {
    word(m_header, &SharedBufferHeader::outputPeriods).fetch_add(1, std::memory_order_acq_rel);
}

void SharedRingView::resetPeriods() {
    word(m_header, &SharedBufferHeader::inputPeriods).store(1, std::memory_order_release);
    word(m_header, &SharedBufferHeader::outputPeriods).store(1, std::memory_order_release);
}

LONG* SharedRingView::sample(ULONG period, ULONG channel) const {
    auto* bytes = reinterpret_cast<unsigned char*>(m_header);
    return reinterpret_cast<LONG*>(
        bytes + sharedBufferSampleOffset(period, channel, 0, m_bufferSize, m_numInputs, m_numOutputs));
}

LONG* SharedRingView::inputChannel(ULONG period, ULONG channel) const { return sample(period, channel); }

const LONG* SharedRingView::outputChannel(ULONG period, ULONG channel) const {
    return sample(period, m_numInputs + channel);
}
