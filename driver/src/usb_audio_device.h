// The streaming layer: the isochronous engine, the error counters and the device status, and the
// audio control codes, over three parts that own their state: the stream settings
// (StreamSettings), the streaming clients (ClientRegistry) and panic recovery (PanicRecovery).
// The audio-class layer above it talks to the device.
#pragma once

#include "audio_buffer.h"
#include "client_registry.h"
#include "device_frame_pattern.h"
#include "isoc_usb_request_queue.h"
#include "panic_recovery.h"
#include "stream_settings.h"
#include "usb_dfu_device.h"

#include <hvaudio_protocol.h>

class USBAudioDevice : public USBDFUDevice, private PanicRecovery::Stream {
    // The driver tests reach the engine's state through this, as the engine will set it.
    friend class DriverTestAccess;

public:
    // The mix buffer holds this many frames per output channel.
    static constexpr ULONG kMixBufferFrames = 5632;

    USBAudioDevice();
    ~USBAudioDevice() override;

    // The framework device, then the client and request-queue locks, the settings lock and the
    // panic-recovery timer.
    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    // The audio codes while the device is not in firmware-update mode; everything else goes down.
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                         size_t inputBufferLength, ULONG ioControlCode) override;
    NTSTATUS selfManagedIoSuspend() override;
    NTSTATUS selfManagedIoRestart() override;

    // Hooks of the class layer (slots 20 to 22).
    virtual NTSTATUS startAudioStreamingOnDevice(ULONG sampleRate) = 0;
    virtual NTSTATUS stopAudioStreamingOnDevice() = 0;
    // One period of the kernel-streaming client's audio; the result is not used by the engine.
    virtual bool exchangeKSClientAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate,
                                       ULONG frames) = 0;

    // Takes the whole record, only while streaming is stopped: at creation, before init.
    bool setStreamFormat(const StreamFormat& format);
    const StreamFormat& streamFormat() const { return settings_.format(); }
    BufferConfig bufferConfig() const { return settings_.bufferConfig(); }

    // Bits 0 to 3 clear the four error counters (0 means all four); bit 8 re-arms panic recovery
    // while the stream is in panic.
    void resetErrorCounters(ULONG mask);
    // Once per prepare hardware: the settings (defaults, then the stored ones), the pipes and the
    // streaming resources. False when the stream format cannot stream or a resource is missing.
    bool initUSBAudioStreaming(WDFUSBPIPE audioIn, WDFUSBPIPE audioOut, WDFUSBPIPE feedback);
    // At release hardware: the stream stopped, the settings saved, the resources and clients freed.
    void releaseUSBAudioStreaming();

    // The streaming engine (usb_audio_device_streaming.cpp). A rate of 0 keeps the current one.
    // Start, stop and panic recovery serialise on the engine lock; a start (and a recovery, which
    // starts) holds the settings lock as well, taken first. Completions take neither: they move
    // the state word by compare-and-swap or exchange, so they can always halt the stream.
    NTSTATUS startAudioStreaming(ULONG sampleRate);
    // Starts a stream that is stopped at the current rate; one running, starting or recovering
    // from a panic stays as it is.
    NTSTATUS startAudioStreamingIfStopped();
    // With `deactivateUserClients` user-mode clients must map their ring again; the
    // kernel-streaming client stays active.
    NTSTATUS stopAudioStreaming(bool deactivateUserClients);
    void waitForPendingRequests();

    // One transfer's audio for every client that takes part (usb_audio_device_processing.cpp):
    // the input transfer (if any) decoded into the clients' input rings, their output encoded or
    // mixed into the output transfer, input periods delivered. False only when decoding fails.
    bool processAudio(IsocUSBRequestQueue::Entry& output, ULONG frames, IsocUSBRequestQueue::Entry* input);
    // The same on transfers as the sample formats see them.
    bool processTransfers(IsocTransfer& output, ULONG frames, IsocTransfer* input);
    // Sets each registered client's pending notification code and signals it; an active
    // kernel-streaming client's stream starts again. Not under the settings lock (a start takes it).
    void notifyClients(ULONG code);
    // The kernel-streaming client: a rate registers it (or activates it again) at that rate, 0
    // removes it.
    void registerKSClient(ULONG sampleRate);

    // The streaming clients (their handlers live in usb_audio_device_clients.cpp, their
    // bookkeeping in ClientRegistry).
    // The user-mode client of a handle goes, with its ring mapping and event references; by
    // unregister, by the clean-up of the handle and by its close (after a register that ran beside
    // the clean-up).
    void removeUserClient(WDFFILEOBJECT fileObject);
    // A client's stream starts over (at map, kernel-streaming registration and panic recovery).
    void resetClientStreamState(AudioClient* client);
    void fileCleanup(WDFFILEOBJECT fileObject) override;
    void fileClose(WDFFILEOBJECT fileObject) override;

    // The completion callbacks of the three queues; the context is the device (nothing when null).
    static void DispatchUSBAudioReceived(IsocUSBRequestQueue::Entry& entry,
                                         PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context);
    static void DispatchUSBAudioSent(IsocUSBRequestQueue::Entry& entry, PWDF_REQUEST_COMPLETION_PARAMS params,
                                     PVOID context);
    static void DispatchUSBAudioFeedback(IsocUSBRequestQueue::Entry& entry,
                                         PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context);

protected:
    // Streaming state: 0 stopped, 1 starting, 2 running, 4 halted or panic.
    static constexpr LONG kStreamingStopped = 0;
    static constexpr LONG kStreamingStarting = 1;
    static constexpr LONG kStreamingRunning = 2;
    static constexpr LONG kStreamingHalted = 4;

    // Requests each streaming pipe keeps.
    static constexpr ULONG kStreamingRequests = 32;
    // A streaming request carries one packet per microframe of its USB buffer.
    static constexpr ULONG kPacketsPerMs = 8;
    // The packet size of a streaming pipe that states none.
    static constexpr ULONG kDefaultStreamingPacketSize = 1024;

    // One streaming pipe and its request queue; absent when its handle is null.
    struct USBAudioPipe {
        WDFUSBPIPE pipe = nullptr;
        IsocUSBRequestQueue queue;
        LONG completions = 0;  // successful completions since the last start

        // Stops the target (cancelling what was sent), resets the pipe and starts the target again.
        NTSTATUS restartPipe();
        // Stops the target (cancelling what was sent) and resets the pipe; results ignored.
        void stopPipe();
        bool present() const { return pipe != nullptr; }
    };

    // The engine's steps.
    void queueUSBAudioReadRequests(ULONG count);
    void queueUSBAudioFeedbackRequests(ULONG count);
    bool queueUSBAudioWriteRequestFor(IsocUSBRequestQueue::Entry& input);
    bool queueUSBAudioWriteRequests(ULONG count);
    void onUSBAudioReceived(IsocUSBRequestQueue::Entry& entry, PWDF_REQUEST_COMPLETION_PARAMS params);
    void onUSBAudioSent(IsocUSBRequestQueue::Entry& entry, PWDF_REQUEST_COMPLETION_PARAMS params);
    void onUSBAudioFeedback(IsocUSBRequestQueue::Entry& entry, PWDF_REQUEST_COMPLETION_PARAMS params);
    // What the senders share. `sender` names the caller and `kind` the direction ("input",
    // "output") in debug messages; every failure counts in `errors` and enters panic.
    // The next entry, marked in flight; null when all are still under way.
    IsocUSBRequestQueue::Entry* takeFreeEntry(IsocUSBRequestQueue& queue, ULONG& errors, const char* sender,
                                              const char* kind);
    // A taken entry that cannot go: it goes back.
    void failRequest(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry, ULONG& errors,
                     const char* sender, const char* kind);
    bool sendOrFail(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry, ULONG& errors,
                    const char* sender, const char* kind);
    // `count` input or feedback requests, the i-th at frame `startFrame(i)`.
    template <typename StartFrame>
    void queueInputRequests(IsocUSBRequestQueue& queue, ULONG count, const char* sender,
                            StartFrame startFrame);
    // A formatted output request's audio (decoded from `input` when there is one) and its sending.
    bool fillAndSendOutput(IsocUSBRequestQueue::Entry& output, ULONG frames,
                           IsocUSBRequestQueue::Entry* input, const char* sender);
    // What the completions share: false when the entry has gone back (streaming off, a failed
    // request, which enters panic) or is free again (nothing was pending), and the handler ends.
    bool acceptCompletion(USBAudioPipe& pipe, IsocUSBRequestQueue::Entry& entry, NTSTATUS status,
                          ULONG& errors, bool lateFirstStartIsFault, const char* handler);
    // An output request that came back with packets the bus could no longer carry (sent after
    // their microframes had passed): counted, and free again. True when the handler is done with
    // it: every packet missed, and not so many requests in a row that the stream is lost.
    bool missedOutputSlot(IsocUSBRequestQueue::Entry& entry, NTSTATUS status);
    // The same for an input request none of whose packets the bus could carry: counted, given
    // back and followed by the next request.
    bool missedInputSlot(IsocUSBRequestQueue::Entry& entry, NTSTATUS status);
    // A failed input request all of whose packets were lost on the way, to be mended as late ones.
    bool inputPacketsLost(IsocUSBRequestQueue::Entry& entry, NTSTATUS status);
    void mendMissedInputPackets(IsocUSBRequestQueue::Entry& entry);
    // An input or feedback entry checked for its place in the queue and given back.
    void finishInputCompletion(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry);
    // Under the engine lock, in the steps below, in this order.
    NTSTATUS startLocked(ULONG sampleRate);
    // Prepared and not suspended; the rate applied, panic cleared, the mix buffer reset.
    NTSTATUS prepareStart(ULONG sampleRate);
    // Each present pipe reset, its counters cleared and its requests sized for the USB buffer.
    NTSTATUS restartStreamingPipes();
    // The pacing and the runs of missed requests reset, the device's stream started, the first
    // request's frame chosen.
    NTSTATUS startDeviceClock();
    void queueFirstRequests();
    // Starting becomes running, unless a failure meanwhile entered panic.
    void finishStart();
    // The stop, under the engine lock.
    NTSTATUS stopLocked(bool deactivateUserClients);
    // Panic: the flag set, the state exchanged with 4, the recovery timer started.
    void enterPanic(LONGLONG timerDue = PanicRecovery::kRetryDelay);
    // A taken entry goes back to its queue and counts as completed.
    static void giveBack(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry);
    // The transfer silenced as the device format wants it.
    void silenceTransfer(IsocTransfer& transfer);
    bool streamingBitsSet() const { return isStreamingOrStarting(); }
    bool panicking() const { return recovery_.panicking(); }
    ULONG bytesPerSample() const;
    void countError(ULONG& counter) { InterlockedIncrement(reinterpret_cast<LONG*>(&counter)); }

    // The handlers of the audio codes. The lengths their codes' rules state were checked by the
    // dispatch (request_lengths.h) before they run.
    void ioctlRegisterClient(WDFREQUEST request);
    void ioctlUnregisterClient(WDFREQUEST request);
    void ioctlGetLatencyInfo(WDFREQUEST request);
    void ioctlGetChannelCounts(WDFREQUEST request);
    void ioctlSetSampleRate(WDFREQUEST request, size_t outputBufferLength);
    void ioctlGetBufferConfig(WDFREQUEST request);
    void ioctlSetBufferConfig(WDFREQUEST request);
    void ioctlGetNotification(WDFREQUEST request);
    void ioctlGetStatus(WDFREQUEST request);
    void ioctlResetErrorCounters(WDFREQUEST request, size_t inputBufferLength);
    void ioctlMapClientBuffer(WDFREQUEST request);
    void ioctlUnmapClientBuffer(WDFREQUEST request);
    // The file object's user-mode client stops taking part and its ring is unmapped; the stream
    // stops when no active client is left.
    void withdrawClientRing(WDFFILEOBJECT fileObject);
    // A stream that no active client takes part in stops.
    void stopStreamingWithoutActiveClient();

    bool isStreamingOrStarting() const;

    // The rate, buffers and format, with their lock and their place in the driver key.
    StreamSettings settings_;
    LONG streamingState_;
    UCHAR noInputsFlag_;
    UCHAR streamingPrepared_;  // initUSBAudioStreaming ran in this prepare
    ULONG inputUsbErrors_;
    ULONG outputUsbErrors_;
    ULONG inputDataErrors_;
    ULONG outputUnderruns_;
    LONG missedOutputsInARow_;         // output requests none of whose packets went out
    LONG missedInputsInARow_;          // input requests none of whose packets came in
    ULONG nextFrameNumber_;            // frame of the next input or feedback-paced output request
    ULONG feedbackValue_;              // frames per microframe, 16.16
    ULONG feedbackAccumulator_;        // the fraction carried between feedback-paced requests
    DeviceFramePattern inputPattern_;  // the frames of input packets that came back late
    // The registered clients, with the client lock.
    ClientRegistry clients_;
    USBAudioPipe audioIn_;
    USBAudioPipe audioOut_;
    USBAudioPipe audioFB_;

private:
    // What panic recovery asks of the stream (usb_audio_device_streaming.cpp).
    bool streamingRequestsIdle() override;
    void resynchronizeStreamingRequests() override;
    void abandonStream() override;
    // On the recovery's work item: the stream restarted for the active clients, unless a start,
    // stop or settings request holds the locks (then on the next tick).
    void restartAfterPanic() override;

    bool initStreamingQueue(USBAudioPipe& audioPipe, WDFUSBPIPE pipe, bool feedback, ULONG transferFlags);
    void freeStreamingQueues();

protected:
    AudioBuffer mixBuffer_;
    WDFSPINLOCK requestQueueLock_;
    // Serialises start, stop and panic recovery (passive level); completions never take it.
    WDFWAITLOCK engineLock_;
    // The panic flag, its timer and its work items.
    PanicRecovery recovery_;
};
