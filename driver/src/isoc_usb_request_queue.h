// A fixed ring of pre-built isochronous requests for one pipe. Every request, its URB, its MDL and
// its slice of one data block are allocated by init; while streaming an entry is only laid out
// again and sent again, so the completion path allocates nothing (except the rare fallback when
// the framework cannot reuse a request).
//
// Entry i is the one the engine takes when (sent counter mod request count) = i, and completions
// are expected in the same order. An entry has two flags:
// - in flight: the engine took it to send it; cleared when it is given back (reuseRequest).
// - sent: its request is with the I/O target, from sendRequest until its completion arrives.
//   A sent entry is never laid out again, reused or resized away: the bus still writes into it.
//
// The queue has no lock of its own: its counters change atomically and each entry belongs either
// to the engine or to the queue.
#pragma once

#include "isoc_transfer.h"

#include <wdf/wdf.h>
#include <wdf/wdfusb.h>

class IsocUSBRequestQueue;

// The framework context of every request of a queue: its queue and the index of its entry.
struct IsocUSBRequestContext {
    IsocUSBRequestQueue* queue;
    ULONG index;
};
WDF_DECLARE_CONTEXT_TYPE(IsocUSBRequestContext)

class IsocUSBRequestQueue {
public:
    // The URB of a request: the isochronous URB with one packet descriptor more than it needs.
    static constexpr ULONG kUrbBaseSize = 152;
    static constexpr ULONG kUrbPacketSize = 12;
    static constexpr ULONG kUnsentPacketStatus = 0xFFFFFFFF;

    struct Entry {
        WDFREQUEST request;   // null after a failed fallback: the entry is not sent again
        WDFMEMORY urbMemory;  // parented by the request, goes with it
        PURB urb;
        PMDL mdl;     // describes the slice, built once for non-paged pool
        UCHAR* data;  // the entry's slice: data block + index x bytes per request
        ULONG index;
        LONG inFlight;
        LONG sent;

        bool isInFlight() { return InterlockedCompareExchange(&inFlight, 0, 0) != 0; }
        void setInFlight(bool on) { InterlockedExchange(&inFlight, on ? 1 : 0); }
        bool isSent() { return InterlockedCompareExchange(&sent, 0, 0) != 0; }
        _URB_ISOCH_TRANSFER& isoch() { return urb->UrbIsochronousTransfer; }
    };

    // Called for every completed entry of the queue at dispatch level; the entry is no longer
    // sent, and stays in flight until it is given back.
    using CompletionCallback = void (*)(Entry& entry, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID userData);

    IsocUSBRequestQueue() { KeInitializeEvent(&idleEvent_, NotificationEvent, TRUE); }
    ~IsocUSBRequestQueue() { free(); }
    IsocUSBRequestQueue(const IsocUSBRequestQueue&) = delete;
    IsocUSBRequestQueue& operator=(const IsocUSBRequestQueue&) = delete;

    // Builds every entry and lays it out with formatRequest. Fails, with nothing allocated, when
    // the queue is already initialised, when a count, the packet size, the USB device or the
    // pipe is zero, when the URB or the data block would be too large, or when an allocation or
    // framework call fails.
    bool init(ULONG requestCount, ULONG packetSize, ULONG packetsPerRequest, WDFUSBDEVICE usbDevice,
              WDFUSBPIPE pipe, ULONG transferFlags);
    // Releases everything; the queue is then uninitialised. Its I/O target must have been stopped:
    // a request still sent is deleted all the same. The callback and the counters stay.
    void free();
    // 0 fails; the current value succeeds without change; another value builds the queue anew
    // with its other parameters. Fails and keeps the queue while an entry is sent.
    bool resize(ULONG packetsPerRequest);

    void setCallback(CompletionCallback callback, PVOID userData);

    // The engine's counters.
    void clearCounters();
    // Sent and completed back to 0, but only while no entry is in flight.
    void resynchronizeCounters();
    // The entry whose turn it is; advances the sent counter.
    Entry& takeNextEntry();
    // Signals the queue's idle event when the last request sent has come back.
    void countCompleted() {
        if (LONG(InterlockedIncrement(&completedCounter_) - ReadAcquire(&sentCounter_)) >= 0)
            KeSetEvent(&idleEvent_, IO_NO_INCREMENT, FALSE);
    }
    LONG sentCounter() { return InterlockedCompareExchange(&sentCounter_, 0, 0); }
    LONG completedCounter() { return InterlockedCompareExchange(&completedCounter_, 0, 0); }
    // Nothing sent that has not come back. A completion counts itself only after it has given its
    // entry back, so the recovery timer may resynchronise the counters between the two: the
    // completed count then runs ahead, which must not read as requests outstanding for ever.
    bool idle() { return LONG(completedCounter() - sentCounter()) >= 0; }
    // Waits at passive level until the queue is idle or `timeout` (100-ns units) has passed; true
    // when it is idle.
    bool waitUntilIdle(LONGLONG timeout);
    bool anyInFlight();
    bool anySent();

    // Layouts. Each fills the URB header, the packets and the transfer length, formats the request
    // for the pipe and sets DispatchRequestComplete. A sent entry is left alone
    // (STATUS_DEVICE_BUSY); an entry without a request gives STATUS_INVALID_DEVICE_STATE.
    //
    // Fixed slots of the packet size; clears the in-flight flag.
    NTSTATUS formatRequest(Entry& entry);
    // The output answering a completed input: packet i takes input packet i's received length,
    // as whole output frames when the two frame sizes differ; packets beyond the input's get 0.
    NTSTATUS formatRequestWithLayout(Entry& entry, Entry& input, ULONG outputBytesPerFrame,
                                     ULONG inputBytesPerFrame);
    // Output paced by the device's feedback value (16.16 frames per microframe): the accumulator
    // carries the fraction from packet to packet and from one request to the next.
    NTSTATUS formatRequestWithFeedback(Entry& entry, ULONG bytesPerFrame, ULONG feedbackValue,
                                       ULONG& framesOut, ULONG& accumulator);
    // No layout lets a packet exceed the packet size (so no request exceeds its slice): a longer
    // packet is cut to the whole frames that fit, and counted here.
    LONG clampedPackets() { return InterlockedCompareExchange(&clampedPackets_, 0, 0); }

    // Gives an entry back after its completion: reuses the request and lays it out with
    // formatRequest. When the framework cannot reuse it, the request is deleted and built anew
    // (the entry keeps its MDL and slice). STATUS_DEVICE_BUSY, and nothing changes, while the
    // request is still sent.
    NTSTATUS reuseRequest(Entry& entry);

    // Sends the entry's request to the pipe; on failure the framework's status.
    NTSTATUS sendRequest(Entry& entry, PWDF_REQUEST_SEND_OPTIONS options);

    // The completion routine of every request: checks the request's context against the queue
    // (entries present, index in range, the entry holds this request) and ignores it otherwise;
    // then the callback, or reuseRequest without one.
    static EVT_WDF_REQUEST_COMPLETION_ROUTINE DispatchRequestComplete;

    // The transfer as the sample formats see it.
    IsocTransfer transferOf(Entry& entry);

    // Packets a feedback request needs for 16 ms (128 microframes) of polling at this bInterval.
    static ULONG feedbackPacketsPerRequest(UCHAR bInterval);

    ULONG requestCount() const { return requestCount_; }
    ULONG packetSize() const { return packetSize_; }
    ULONG packetsPerRequest() const { return packetsPerRequest_; }
    ULONG bytesPerRequest() const { return bytesPerRequest_; }
    ULONG urbSize() const { return urbSize_; }
    ULONG transferFlags() const { return transferFlags_; }
    WDFUSBPIPE pipe() const { return pipe_; }
    Entry& entry(ULONG index) { return requests_[index]; }
    UCHAR* dataBuffer() const { return dataBuffer_; }

private:
    NTSTATUS createRequest(Entry& entry, ULONG index, const char* createFailure, const char* memoryFailure);
    void fillHeader(Entry& entry);
    NTSTATUS finishLayout(Entry& entry, ULONG transferLength, const char* failure);
    NTSTATUS checkFormattable(Entry& entry);
    ULONG clampPacket(ULONG64 length, ULONG bytesPerFrame);

    ULONG requestCount_ = 0;
    ULONG packetSize_ = 0;
    ULONG packetsPerRequest_ = 0;
    ULONG bytesPerRequest_ = 0;
    ULONG urbSize_ = 0;
    ULONG transferFlags_ = 0;
    LONG sentCounter_ = 0;
    LONG completedCounter_ = 0;
    LONG clampedPackets_ = 0;
    KEVENT idleEvent_;  // set whenever the counters show nothing outstanding
    WDFUSBPIPE pipe_ = nullptr;
    WDFUSBDEVICE usbDevice_ = nullptr;
    Entry* requests_ = nullptr;
    UCHAR* dataBuffer_ = nullptr;
    CompletionCallback callback_ = nullptr;
    PVOID userData_ = nullptr;
};
