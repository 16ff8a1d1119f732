// One streaming client of the device: a user-mode client (its two events and its shared ring) or
// the kernel-streaming client of the outside WDM audio driver. Both exchange audio through two
// rings of their own, filled and emptied by the audio processing.
//
// The device keeps its clients in a list guarded by its client lock; what the audio processing
// reads of a client, and every exchange of its ring, happens under that lock. The record is
// shared by reference: the list holds one, and a request handler that works on the client outside
// the lock holds another, so the record outlives whichever lets go first.
#pragma once

#include "audio_buffer.h"
#include "mapped_user_buffer.h"
#include "pool_object.h"
#include "shared_ring_view.h"
#include "user_event.h"

#include <wdf/wdf.h>

class AudioClient : public PoolObject {
public:
    enum Kind : LONG {
        kUserMode = 1,
        kKernelStreaming = 2,
    };

    // A record with one reference (the creator's), inactive, with no ring.
    AudioClient(Kind kind, WDFFILEOBJECT fileObject);
    ~AudioClient();
    AudioClient(const AudioClient&) = delete;
    AudioClient& operator=(const AudioClient&) = delete;

    void retain();
    // Drops a reference; the last one frees the record with its ring mapping, event references and
    // rings. Not under a spin lock.
    static void release(AudioClient* client);

    // The pending notification code becomes `code`, or AUDIO_NOTIFY_FORMAT_CHANGED when a different
    // non-zero code is already pending. Returns the new pending code.
    ULONG addNotification(ULONG code);
    // The pending code, now 0.
    ULONG takeNotification();

    // Puts the shared ring, its view and both rings prepared outside the lock in place, handing
    // back what was there. Under the client lock.
    void exchangeRing(MappedUserBuffer& mapping, SharedRingView& view, AudioBuffer& input,
                      AudioBuffer& output);

    // The start of a stream: both rings emptied and prefilled (2 ms of output, (rate + 500) / 8000
    // frames of input); a user-mode client's period protocol starts over at period 1 on both sides.
    void resetStreamState(ULONG sampleRate);

    // True for the first transfer the client takes part in after a reset of its stream state,
    // false for each one after. That transfer may find the output ring short by design: a
    // user-mode client has answered only the period whose input it was handed, and below a USB
    // buffer (32 samples against 3 ms) that period and the prefill fall short of the transfer.
    // From the second transfer on, the periods whose input it was handed cover the transfer (the
    // first, silenced, took what the ring held), answered or taken in its place.
    bool takeFirstTransfer();

    // The output side of one transfer of `frames` frames, for a user-mode client with a ring: every
    // period the client has delivered goes into the output ring; while the ring is still short of
    // the transfer and the client is late for its next period (it has that period's input), the
    // period is counted as delivered in its place and taken as it stands. Returns the underruns
    // counted.
    //
    // The counter the client writes may hold anything. It is compared with the next period the
    // driver takes by their signed distance, so counters that wrap past 2^32 keep their order,
    // and one call takes at most maxPeriodsPerCall() periods and counts at most as many underruns,
    // whatever the counter says: the engine may rely on the work of a call being bounded by the
    // client's own output ring.
    ULONG takeOutputPeriods(ULONG frames);
    // One more than the periods the output ring can hold: a call that took more could only drop them.
    ULONG maxPeriodsPerCall() const;

    // The input side: moves the frames of the input ring into the period being filled; each period
    // completed advances the ring's input-period counter and sets the period event. Bounded by the
    // frames the input ring holds.
    void deliverInputPeriods();

    // Whether the client takes part in processing: active and, for a user-mode client, with a ring.
    bool takesPart() const { return active && (kind != kUserMode || ring.isAttached()); }

    // The signed distance from period b to period a of a counter that wraps at 2^32.
    static LONG periodDistance(ULONG a, ULONG b) { return static_cast<LONG>(a - b); }

    AudioClient* previous = nullptr;
    AudioClient* next = nullptr;
    Kind kind;
    AudioBuffer inputRing;
    AudioBuffer outputRing;
    WDFFILEOBJECT fileObject;  // the handle that registered a user-mode client; its key
    UserEvent notificationEvent;
    UserEvent periodEvent;
    MappedUserBuffer mappedRing;
    // The shared ring as mapped, with the shape checked at map time; the only way it is read.
    SharedRingView ring;
    ULONG pendingCode = 0;       // changed atomically
    ULONG inputFill = 0;         // frames already in the input period being filled
    ULONG nextOutputPeriod = 0;  // the next output period to take from the ring
    bool firstTransfer = true;   // no transfer has taken its output since the stream state was reset
    bool active = false;
    bool removed = false;  // unlinked from the device's list; it never returns

private:
    LONG references_ = 1;
};
