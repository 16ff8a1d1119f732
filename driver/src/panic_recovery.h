// Panic recovery: when the stream breaks down (a request fails, a queue runs dry, the bus keeps
// missing slots) it halts in panic, and a timer waits for its requests to come back, then has a
// work item start it again for the clients that take part. When the requests never come back
// recovery gives up, and panic stays reported until the next start.
#pragma once

#include <wdf/wdf.h>

class PanicRecovery;

// The context of the recovery timer and its work items: the recovery they serve (null once the
// device object has gone).
struct tPanicRecoveryPtr {
    PanicRecovery* recovery;
};
WDF_DECLARE_CONTEXT_TYPE(tPanicRecoveryPtr)

// Guarantees: the flag is set by the failure that halts the stream, before that failure's request
// goes back to its queue, so idle queues mean every failure has been seen; it is cleared by a
// start, a stop (which also stops the timer and waits for its callback), a recovery that takes
// over, a suspend and the release of the hardware. The timer acts only while the flag is set.
// Work items queued and not yet done are counted above a bias of one, which drain() takes away
// before it waits for the count to reach 0: no work item outlives the release of the hardware.
// No lock of its own: the flag and the tick count change atomically, so completions at dispatch
// level can always raise panic; the stream's engine lock serialises the restart with starts and
// stops.
class PanicRecovery {
    // The driver tests set the flag and the ticks as a breakdown would.
    friend class DriverTestAccess;

public:
    // What recovery needs from the stream it serves: the first three from the timer at dispatch
    // level, the restart from a work item at passive level.
    class Stream {
    public:
        // Every streaming request has come back.
        virtual bool streamingRequestsIdle() = 0;
        // Queues with requests still out count them again from what came back.
        virtual void resynchronizeStreamingRequests() = 0;
        // The requests never came back: the halted stream counts as stopped.
        virtual void abandonStream() = 0;
        virtual void restartAfterPanic() = 0;

    protected:
        ~Stream() = default;
    };

    // The timer's period while recovery waits, in 100-ns units (relative).
    static constexpr LONGLONG kRetryDelay = WDF_REL_TIMEOUT_IN_MS(100);

    PanicRecovery();

    // The timer, a child of `device`, for `stream`.
    NTSTATUS init(WDFDEVICE device, Stream* stream);
    // The device object goes before the framework device and its timer: from now on the timer
    // finds no recovery, and a callback under way has finished.
    void detach();

    bool panicking() const { return ReadUCharAcquire(&flag_) != 0; }
    void raise() { WriteUCharRelease(&flag_, UCHAR(1)); }
    void clearFlag() { WriteUCharRelease(&flag_, UCHAR(0)); }
    void resetTicks() { InterlockedExchange(&ticks_, 0); }
    void arm(LONGLONG due = kRetryDelay) { WdfTimerStart(timer_, due); }
    // Waits for a callback under way.
    void stopTimer() { WdfTimerStop(timer_, TRUE); }
    // The timer stopped, the flag and the ticks cleared: nothing restarts the stream afterwards.
    void end();
    // While in panic: the ticks start over and the timer is armed again.
    void rearm();
    // A restart that could not run now is tried on the next tick, while panic lasts.
    void retryLater();
    // At release of the hardware: the timer stopped, the flag cleared and every work item done.
    void drain();

private:
    static constexpr LONG kTicksBeforeGivingUp = 20;

    static EVT_WDF_TIMER DispatchUSBAudioPanicRecoveryTimer;
    static EVT_WDF_WORKITEM DispatchUSBAudioPanicRecoveryWorkItem;
    void onTick(WDFTIMER timer);
    void queueRestart();

    UCHAR flag_;
    LONG ticks_;
    LONG itemsPending_;
    KEVENT itemsDone_;
    WDFTIMER timer_;
    WDFDEVICE device_;
    Stream* stream_;
};
