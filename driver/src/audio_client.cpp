#include "audio_client.h"

#include <hvaudio_protocol.h>

#include <utility>

namespace {

// Rings are exchanged whole: the channel arrays change owner, nothing is copied.
void swapRings(AudioBuffer& a, AudioBuffer& b) {
    std::swap(a.channels, b.channels);
    std::swap(a.capacity, b.capacity);
    std::swap(a.readPos, b.readPos);
    std::swap(a.writePos, b.writePos);
    for (ULONG c = 0; c < AudioBuffer::kMaxChannels; ++c) std::swap(a.channelData[c], b.channelData[c]);
}

}  // namespace

AudioClient::AudioClient(Kind kind, WDFFILEOBJECT fileObject) : kind(kind), fileObject(fileObject) {}

AudioClient::~AudioClient() {
    ring.detach();
    mappedRing.unmap();
    notificationEvent.release();
    periodEvent.release();
}

void AudioClient::retain() {
    InterlockedIncrement(&references_);
}

void AudioClient::release(AudioClient* client) {
    if (client && InterlockedDecrement(&client->references_) == 0) delete client;
}

ULONG AudioClient::addNotification(ULONG code) {
    LONG volatile* const slot = reinterpret_cast<LONG volatile*>(&pendingCode);
    ULONG pending = ULONG(ReadAcquire(slot));
    for (;;) {
        const ULONG merged =
            pending != AUDIO_NOTIFY_NONE && pending != code ? AUDIO_NOTIFY_FORMAT_CHANGED : code;
        const ULONG found = ULONG(InterlockedCompareExchange(slot, LONG(merged), LONG(pending)));
        if (found == pending) return merged;
        pending = found;
    }
}

ULONG AudioClient::takeNotification() {
    return ULONG(InterlockedExchange(reinterpret_cast<LONG volatile*>(&pendingCode), AUDIO_NOTIFY_NONE));
}

void AudioClient::exchangeRing(MappedUserBuffer& mapping, SharedRingView& view, AudioBuffer& input,
                               AudioBuffer& output) {
    mappedRing.swap(mapping);
    std::swap(ring, view);
    swapRings(inputRing, input);
    swapRings(outputRing, output);
}

void AudioClient::resetStreamState(ULONG sampleRate) {
    if (kind == kUserMode && ring.isAttached()) {
        nextOutputPeriod = 1;
        inputFill = ring.bufferSize() - 1;
        ring.resetPeriods();
    }
    const ULONG64 rate = sampleRate;
    outputRing.reset(static_cast<ULONG>((rate * 2 + 500) / 1000));
    inputRing.reset(static_cast<ULONG>((rate + 500) / 8000));
    firstTransfer = true;
}

bool AudioClient::takeFirstTransfer() {
    const bool first = firstTransfer;
    firstTransfer = false;
    return first;
}

ULONG AudioClient::maxPeriodsPerCall() const {
    const ULONG n = ring.bufferSize();
    return n == 0 ? 0 : outputRing.capacity / n + 1;
}

ULONG AudioClient::takeOutputPeriods(ULONG frames) {
    if (kind != kUserMode || !ring.isAttached()) return 0;
    const ULONG limit = maxPeriodsPerCall();
    ULONG underruns = 0;
    ULONG taken = 0;
    // Each pass copies a period or counts one in the client's place (or finds that the client
    // moved the counter meanwhile), so the passes are bounded whatever the client writes.
    for (ULONG pass = 0; pass < 2 * limit && taken < limit && underruns < limit; ++pass) {
        const ULONG delivered = ring.outputPeriods();
        if (periodDistance(delivered, nextOutputPeriod) >= 0) {
            outputRing.copyFromOutput(ring, nextOutputPeriod, true);
            ++nextOutputPeriod;
            ++taken;
            continue;
        }
        // The client is behind. Its stale slots are played only when the transfer needs them, and
        // as many as it needs (a transfer may be longer than a period): a transfer short of frames
        // is silenced whole, and every frame after it would be played that much later.
        if (outputRing.fill() >= frames) break;
        // But a client is late only for a period whose input it has been handed. Taking one
        // before that (a stream's first transfer is short by design) would set the driver ahead
        // of the client for good: every later transfer would find its periods missing again.
        if (periodDistance(ring.inputPeriods(), nextOutputPeriod) < 0) break;
        // A period the client delivers meanwhile is its own: counting it again would count the
        // one after it as delivered too.
        if (ring.advanceOutputPeriodsFrom(delivered)) ++underruns;
    }
    return underruns;
}

void AudioClient::deliverInputPeriods() {
    if (kind != kUserMode || !ring.isAttached()) return;
    const ULONG n = ring.bufferSize();
    // Every pass that does not end the loop completes a period with frames of the input ring, so
    // the loop ends once the ring is drained.
    bool completed = false;
    for (;;) {
        inputRing.copyToInput(ring, ring.inputPeriods() + 1, inputFill, true);
        if (inputFill < n) break;
        inputFill -= n;
        ring.incrementInputPeriods();
        completed = true;
    }
    // One wake for all the periods of this transfer: the client takes every period waiting when
    // it wakes, and each wake of another process's thread is the dearest step of the transfer.
    if (completed) periodEvent.set(IO_SOUND_INCREMENT);
}
