// A client's shared streaming ring as the driver reads and writes it. The ring lives in the
// client's memory, so its header may change under the driver at any time: the view keeps the
// shape (buffer size and channel counts) it was checked with when the ring was mapped and never
// reads those words again; only the masks and the period counters are read live.
#pragma once

#include <hvaudio_protocol.h>
#include <wdf/kernel_types.h>

class SharedRingView {
public:
    SharedRingView() = default;

    // Takes `bytes` at `base` as a ring of this shape. False (and detached) when the memory is
    // missing, misaligned or too small for the shape.
    bool attach(void* base, ULONG64 bytes, ULONG bufferSize, ULONG numInputs, ULONG numOutputs);
    void detach();
    bool isAttached() const { return header_ != nullptr; }

    // Header words 0 to 3 hold this shape and the reserved words are 0, as a client writes them.
    bool headerMatches() const;

    ULONG bufferSize() const { return bufferSize_; }
    ULONG numInputs() const { return numInputs_; }
    ULONG numOutputs() const { return numOutputs_; }

    ULONG inputMask() const;
    ULONG outputMask() const;
    ULONG inputPeriods() const;
    ULONG outputPeriods() const;
    void incrementInputPeriods();
    // Counts one more output period delivered in the client's place, unless the client has moved
    // the counter from `seen` meanwhile; whether it did.
    bool advanceOutputPeriodsFrom(ULONG seen);
    // Both counters back to 1, as a stream starts.
    void resetPeriods();

    // Channel `channel` of the input or output part of the slot of `period`: bufferSize samples.
    LONG* inputChannel(ULONG period, ULONG channel) const;
    const LONG* outputChannel(ULONG period, ULONG channel) const;

private:
    LONG* sample(ULONG period, ULONG channel) const;

    SharedBufferHeader* header_ = nullptr;
    ULONG bufferSize_ = 0;
    ULONG numInputs_ = 0;
    ULONG numOutputs_ = 0;
};
