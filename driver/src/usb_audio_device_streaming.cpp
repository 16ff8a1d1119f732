// The isochronous streaming engine of USBAudioDevice: the state word, start and stop, the senders
// and completion handlers of both pacing modes, error counting, and what panic recovery
// (PanicRecovery) asks of the stream.
//
// The state word (0 stopped, 1 starting, 2 running, 4 halted or panic) changes only by
// compare-and-swap or exchange, so completions, which run at dispatch level and never block, can
// always move it to 4. Start, stop and recovery run at passive level and are serialised by the
// engine lock on top of that: a completion that fails while a stop runs cannot have the recovery
// restart the stream the stop ended, and a stop that meets a start waits for it instead of being
// lost. A start (and recovery) holds the settings lock too, taken before the engine lock, so the
// stream settings cannot change while a stream starts or runs.
#include "usb_audio_device.h"

#include "buffer_config.h"
#include "debug_print.h"
#include "scoped_spin_lock.h"
#include "scoped_wait_lock.h"
#include "status_names.h"
#include "usb_audio_format.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr LONGLONG kRequestTimeout = WDF_REL_TIMEOUT_IN_SEC(1);
constexpr LONGLONG kPipeFailureRetryDelay = WDF_REL_TIMEOUT_IN_SEC(1);
constexpr ULONG kInitialReadRequests = 7;
constexpr ULONG kInitialWriteRequests = 8;
constexpr ULONG kInitialFeedbackRequests = 2;
constexpr ULONG kStartFrameLead = 100;  // frames between the current frame and the first request
constexpr ULONG kFeedbackStartLead = 16;
// Frames between the end of an input request and the output request that answers it.
constexpr ULONG kOutputFramesAfterInput = 2;
constexpr LONG kSilentCompletions = 32;  // completions answered with silence after a start
// Output requests in a row that may miss their slot before the stream counts as lost: as many
// as the input requests kept in flight, so a stall of the machine longer than those is a failure.
constexpr LONG kMostMissedOutputsInARow = 7;
// Input requests in a row that may come back wholly missed (queued after a stall of the machine
// longer than the requests in flight, they catch up at once) before the stream counts as lost.
constexpr LONG kMostMissedInputsInARow = 32;
// How long start and stop wait for requests still out: this many clock ticks, or steps if the
// tick is shorter.
constexpr ULONG kPendingWaitTicks = 20;
constexpr LONGLONG kPendingWaitStep = 400;  // 40 us in 100-ns units

LONG atomicLoad(const LONG& value) {
    return ReadAcquire(&value);
}
LONG exchangeState(LONG& state, LONG value) {
    return InterlockedExchange(&state, value);
}
// The frame a request starts at; the next one starts `frames` later.
ULONG advanceFrameNumber(ULONG& next, ULONG frames) {
    return ULONG(InterlockedExchangeAdd(reinterpret_cast<LONG*>(&next), LONG(frames)));
}
// The value found; the swap happened when it equals `from`.
LONG compareAndSwap(LONG& state, LONG from, LONG to) {
    return InterlockedCompareExchange(&state, to, from);
}

void sendOptions(WDF_REQUEST_SEND_OPTIONS& options) {
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kRequestTimeout);
}

USBD_STATUS urbStatus(IsocUSBRequestQueue::Entry& entry) {
    return entry.urb ? entry.isoch().Hdr.Status : 0;
}

// Packets of the request that the bus did not carry because their microframes had passed when the
// request arrived.
// Isochronous packets a second: one a microframe.
constexpr ULONG kMicroframesPerSecond = 8000;

// The device's feedback value at the nominal rate: frames per microframe in 16.16, of which the
// value carries 22 bits.
constexpr ULONG kFeedbackValueMask = 0x3FFFFF;
ULONG nominalFeedbackValue(ULONG sampleRate) {
    return ULONG((ULONG64(sampleRate) << 16) / kMicroframesPerSecond) & kFeedbackValueMask;
}

ULONG packetsMissed(IsocUSBRequestQueue::Entry& entry) {
    if (!entry.urb) return 0;
    const _URB_ISOCH_TRANSFER& urb = entry.isoch();
    ULONG missed = 0;
    for (ULONG i = 0; i < urb.NumberOfPackets; ++i)
        if (urb.IsoPacket[i].Status == USBD_STATUS_ISO_NOT_ACCESSED_LATE) ++missed;
    return missed;
}

// Each packet of an output request carries the whole frames of the input packet it answers, so
// every output slot holds exactly what the device clocked in the input slot it answers (at 44.1 kHz
// 5 or 6 frames): a slot the bus misses costs its own frames, which is the silence the device
// plays in its place. A frame an input packet cut short is not sent. The transfer length follows
// the packets. Returns the frames laid out.
ULONG keepWholeFrames(_URB_ISOCH_TRANSFER& urb, ULONG bytesPerFrame) {
    if (bytesPerFrame == 0) return 0;
    ULONG offset = 0;
    for (ULONG i = 0; i < urb.NumberOfPackets; ++i) {
        urb.IsoPacket[i].Offset = offset;
        urb.IsoPacket[i].Length -= urb.IsoPacket[i].Length % bytesPerFrame;
        offset += urb.IsoPacket[i].Length;
    }
    urb.TransferBufferLength = offset;
    return offset / bytesPerFrame;
}

}  // namespace

// ---- Pipes ----------------------------------------------------------------------------------------------

NTSTATUS USBAudioDevice::USBAudioPipe::restartPipe() {
    if (!pipe) return STATUS_INVALID_HANDLE;
    WDFIOTARGET target = WdfUsbTargetPipeGetIoTarget(pipe);
    WdfIoTargetStop(target, WdfIoTargetCancelSentIo);
    NTSTATUS status = WdfUsbTargetPipeResetSynchronously(pipe, WDF_NO_HANDLE, nullptr);
    if (!NT_SUCCESS(status)) return status;
    return WdfIoTargetStart(target);
}

void USBAudioDevice::USBAudioPipe::stopPipe() {
    if (!pipe) return;
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
    WdfUsbTargetPipeResetSynchronously(pipe, WDF_NO_HANDLE, nullptr);
}

// ---- Helpers --------------------------------------------------------------------------------------------

ULONG USBAudioDevice::bytesPerSample() const {
    const ULONG format = settings_.format().deviceFormat;
    return format == USBAudioFormat::kTarqo0 || format == USBAudioFormat::kPCM24Packed ? 3 : 4;
}

void USBAudioDevice::enterPanic(LONGLONG timerDue) {
    recovery_.raise();
    exchangeState(streamingState_, kStreamingHalted);
    recovery_.arm(timerDue);
}

// Where a failure enters panic, it does so before its entry goes back: the recovery timer takes an
// idle queue for a stream whose failures have all been seen.
void USBAudioDevice::giveBack(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry) {
    queue.reuseRequest(entry);
    queue.countCompleted();
}

void USBAudioDevice::silenceTransfer(IsocTransfer& transfer) {
    const ULONG format = settings_.format().deviceFormat;
    if (format > 0xFF) return;
    USBAudioFormat::silence(UCHAR(format), settings_.format().numOutputs, transfer);
}

void USBAudioDevice::waitForPendingRequests() {
    const LONGLONG timeout = kPendingWaitTicks * std::max<LONGLONG>(kPendingWaitStep, KeQueryTimeIncrement());
    for (IsocUSBRequestQueue* queue : {&audioIn_.queue, &audioOut_.queue}) queue->waitUntilIdle(timeout);
}

// ---- Start and stop -------------------------------------------------------------------------------------

NTSTATUS USBAudioDevice::startAudioStreaming(ULONG sampleRate) {
    ScopedWaitLock settings(settings_.lock());
    ScopedWaitLock engine(engineLock_);
    return startLocked(sampleRate);
}

// A start in named steps. Once it has moved the state word from stopped to starting it owns the
// word: each step that fails puts it back to stopped, or leaves it in panic with recovery armed.
NTSTATUS USBAudioDevice::startLocked(ULONG sampleRate) {
    const LONG current = atomicLoad(streamingState_);
    if (current == kStreamingStarting || current == kStreamingRunning) return STATUS_SUCCESS;
    const LONG found = compareAndSwap(streamingState_, kStreamingStopped, kStreamingStarting);
    if (found != kStreamingStopped)
        return found == kStreamingStarting || found == kStreamingRunning ? STATUS_SUCCESS
                                                                         : STATUS_INVALID_DEVICE_STATE;
    NTSTATUS status = prepareStart(sampleRate);
    if (NT_SUCCESS(status)) status = restartStreamingPipes();
    if (NT_SUCCESS(status)) status = startDeviceClock();
    if (!NT_SUCCESS(status)) return status;
    queueFirstRequests();
    finishStart();
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::prepareStart(ULONG sampleRate) {
    // Nothing to stream with before prepare hardware or after its release.
    if (!streamingPrepared_ || !audioOut_.present()) {
        exchangeState(streamingState_, kStreamingStopped);
        return STATUS_INVALID_DEVICE_STATE;
    }
    waitForPendingRequests();
    if (clients_.suspended()) {
        exchangeState(streamingState_, kStreamingStopped);
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (sampleRate != 0 && sampleRate != settings_.sampleRate()) settings_.changeSampleRateLocked(sampleRate);

    recovery_.clearFlag();
    const ULONG format = settings_.format().deviceFormat;
    mixBuffer_.reset(format == USBAudioFormat::kTarqo0 || format == USBAudioFormat::kTarqo2 ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::restartStreamingPipes() {
    struct Restart {
        USBAudioPipe* pipe;
        bool resize;
        const char* failure;
    };
    // With no inputs the input pipe stays idle: the output is paced by the feedback endpoint, and
    // input completions would send outputs of their own.
    const Restart restarts[] = {
        {noInputsFlag_ ? nullptr : &audioIn_, true,
         "USBAudioDevice::startAudioStreaming: audioIn.restartPipe() failed with status %X (%s)!\n"},
        {&audioOut_, true,
         "USBAudioDevice::startAudioStreaming: audioOut.restartPipe() failed with status %X (%s)!\n"},
        {&audioFB_, false,
         "USBAudioDevice::startAudioStreaming: audioFB.restartPipe() failed with status %X (%s)!\n"},
    };
    for (const Restart& restart : restarts) {
        if (!restart.pipe || !restart.pipe->present()) continue;
        USBAudioPipe& pipe = *restart.pipe;
        pipe.queue.clearCounters();
        InterlockedExchange(&pipe.completions, 0);
        NTSTATUS status = pipe.restartPipe();
        if (!NT_SUCCESS(status)) {
            HV_DEBUG_PRINT(restart.failure, status, getStatusName(status));
            // Counted like any streaming failure of the pipe's direction.
            countError(&pipe == &audioOut_ ? outputUsbErrors_ : inputUsbErrors_);
            enterPanic(kPipeFailureRetryDelay);
            return status;
        }
        if (restart.resize && !pipe.queue.resize(settings_.bufferConfig().usbBufferMs * kPacketsPerMs)) {
            exchangeState(streamingState_, kStreamingStopped);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::startDeviceClock() {
    feedbackAccumulator_ = 0;
    inputPattern_.reset(settings_.sampleRate());
    // A run of missed requests belongs to the stream it broke: the new one starts with none.
    InterlockedExchange(&missedInputsInARow_, 0);
    InterlockedExchange(&missedOutputsInARow_, 0);
    WriteULongRelease(&feedbackValue_, nominalFeedbackValue(settings_.sampleRate()));

    NTSTATUS status = startAudioStreamingOnDevice(settings_.sampleRate());
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioDevice::startAudioStreaming: startAudioStreamingOnDevice() failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
        exchangeState(streamingState_, kStreamingStopped);
        return status;
    }
    ULONG frame = 0;
    status = WdfUsbTargetDeviceRetrieveCurrentFrameNumber(usbDevice_, &frame);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioDevice::startAudioStreaming: WdfUsbTargetDeviceRetrieveCurrentFrameNumber() failed with "
            "status %X (%s)!\n",
            status, getStatusName(status));
        exchangeState(streamingState_, kStreamingStopped);
        return status;
    }
    WriteULongRelease(&nextFrameNumber_, frame + kStartFrameLead);
    return STATUS_SUCCESS;
}

void USBAudioDevice::queueFirstRequests() {
    ScopedSpinLock hold(requestQueueLock_);
    // Input completions pace the output; without inputs the output paces itself by the feedback.
    if (noInputsFlag_) {
        queueUSBAudioWriteRequests(kInitialWriteRequests);
        if (audioFB_.present()) queueUSBAudioFeedbackRequests(kInitialFeedbackRequests);
    } else if (audioIn_.present()) {
        queueUSBAudioReadRequests(kInitialReadRequests);
    }
}

void USBAudioDevice::finishStart() {
    // A failure during the start took the stream to panic: its recovery must stay armed, even if the
    // flag was cleared by prepareStart after it was set.
    if (compareAndSwap(streamingState_, kStreamingStarting, kStreamingRunning) == kStreamingHalted &&
        !panicking())
        enterPanic();
}

NTSTATUS USBAudioDevice::startAudioStreamingIfStopped() {
    ScopedWaitLock settings(settings_.lock());
    ScopedWaitLock engine(engineLock_);
    if (atomicLoad(streamingState_) != kStreamingStopped) return STATUS_SUCCESS;
    return startLocked(0);
}

NTSTATUS USBAudioDevice::stopAudioStreaming(bool deactivateUserClients) {
    ScopedWaitLock guard(engineLock_);
    return stopLocked(deactivateUserClients);
}

NTSTATUS USBAudioDevice::stopLocked(bool deactivateUserClients) {
    const LONG current = atomicLoad(streamingState_);
    if (current == kStreamingStopped) {
        // A stream that gave up waiting for its requests still has recovery armed: a stop ends it.
        if (panicking()) recovery_.end();
        return STATUS_SUCCESS;
    }
    NTSTATUS result = STATUS_SUCCESS;
    if (current == kStreamingHalted && !panicking()) return STATUS_SUCCESS;
    if (current != kStreamingHalted) {
        const LONG found = compareAndSwap(streamingState_, kStreamingRunning, kStreamingHalted);
        if (found == kStreamingStarting) return STATUS_INVALID_DEVICE_STATE;
        if (found == kStreamingStopped) return STATUS_SUCCESS;
        // Found 4: a completion entered panic meanwhile; the stop ends that stream all the same.
    }
    // Halted by panic, or now by this stop: either way the stream ends here.
    result = stopAudioStreamingOnDevice();
    audioIn_.stopPipe();
    audioOut_.stopPipe();
    audioFB_.stopPipe();
    waitForPendingRequests();
    // Nothing completes any more: a panic entered during the stop must not restart the stream.
    recovery_.end();

    if (atomicLoad(streamingState_) != kStreamingHalted) return STATUS_INVALID_DEVICE_REQUEST;
    if (!audioIn_.queue.idle() || !audioOut_.queue.idle()) {
        HV_DEBUG_PRINT("USBAudioDevice::stopAudioStreaming: error stopping audio streaming!\n");
        result = STATUS_INVALID_DEVICE_REQUEST;
    }
    if (deactivateUserClients) {
        ScopedSpinLock hold(clients_.lock());
        clients_.deactivateUserClientsLocked();
    }
    for (USBAudioPipe* pipe : {&audioIn_, &audioOut_, &audioFB_}) {
        pipe->queue.clearCounters();
        InterlockedExchange(&pipe->completions, 0);
    }
    compareAndSwap(streamingState_, kStreamingHalted, kStreamingStopped);
    return result;
}

// ---- Senders ----------------------------------------------------------------------------------------------

IsocUSBRequestQueue::Entry* USBAudioDevice::takeFreeEntry(IsocUSBRequestQueue& queue, ULONG& errors,
                                                          const char* sender, const char* kind) {
    IsocUSBRequestQueue::Entry& entry = queue.takeNextEntry();
    if (entry.isInFlight()) {
        HV_DEBUG_PRINT("USBAudioDevice::%s: out of %s requests\n", sender, kind);
        countError(errors);
        // The entry belongs to a request still under way: only the count is balanced.
        enterPanic();
        queue.countCompleted();
        return nullptr;
    }
    entry.setInFlight(true);
    return &entry;
}

void USBAudioDevice::failRequest(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry, ULONG& errors,
                                 const char* sender, const char* kind) {
    HV_DEBUG_PRINT("USBAudioDevice::%s: error sending %s request\n", sender, kind);
    countError(errors);
    enterPanic();
    giveBack(queue, entry);
}

bool USBAudioDevice::sendOrFail(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry, ULONG& errors,
                                const char* sender, const char* kind) {
    WDF_REQUEST_SEND_OPTIONS options;
    sendOptions(options);
    if (NT_SUCCESS(queue.sendRequest(entry, &options))) return true;
    failRequest(queue, entry, errors, sender, kind);
    return false;
}

template <typename StartFrame>
void USBAudioDevice::queueInputRequests(IsocUSBRequestQueue& queue, ULONG count, const char* sender,
                                        StartFrame startFrame) {
    for (ULONG i = 0; i < count; ++i) {
        IsocUSBRequestQueue::Entry* entry = takeFreeEntry(queue, inputUsbErrors_, sender, "input");
        if (!entry) return;
        entry->isoch().ErrorCount = 0;
        entry->isoch().StartFrame = startFrame(i);
        if (!sendOrFail(queue, *entry, inputUsbErrors_, sender, "input")) return;
    }
}

void USBAudioDevice::queueUSBAudioReadRequests(ULONG count) {
    if (!streamingBitsSet() || panicking() || count == 0) return;
    queueInputRequests(audioIn_.queue, count, "queueUSBAudioReadRequests", [this](ULONG) {
        return advanceFrameNumber(nextFrameNumber_, settings_.bufferConfig().usbBufferMs);
    });
}

void USBAudioDevice::queueUSBAudioFeedbackRequests(ULONG count) {
    if (!streamingBitsSet() || panicking() || count == 0) return;
    const ULONG base = ReadULongAcquire(&nextFrameNumber_);
    queueInputRequests(audioFB_.queue, count, "queueUSBAudioFeedbackRequests",
                       [base](ULONG i) { return base + kFeedbackStartLead + i; });
}

bool USBAudioDevice::fillAndSendOutput(IsocUSBRequestQueue::Entry& output, ULONG frames,
                                       IsocUSBRequestQueue::Entry* input, const char* sender) {
    IsocUSBRequestQueue& queue = audioOut_.queue;
    // Silence until the pacing pipe has completed a few times after the start.
    const USBAudioPipe& pacing = input ? audioIn_ : audioOut_;
    if (streamingBitsSet() && atomicLoad(pacing.completions) > kSilentCompletions) {
        // Only decoding an input can fail.
        if (!processAudio(output, frames, input)) {
            HV_DEBUG_PRINT("USBAudioDevice::%s: input data streaming error --> panic\n", sender);
            countError(inputDataErrors_);
            giveBack(queue, output);
            return false;
        }
    } else {
        IsocTransfer transfer = queue.transferOf(output);
        silenceTransfer(transfer);
    }
    return sendOrFail(queue, output, outputUsbErrors_, sender, "output");
}

bool USBAudioDevice::queueUSBAudioWriteRequestFor(IsocUSBRequestQueue::Entry& input) {
    if (!streamingBitsSet() || panicking()) return true;
    constexpr const char* kSender = "queueUSBAudioWriteRequestFor";
    IsocUSBRequestQueue& queue = audioOut_.queue;
    IsocUSBRequestQueue::Entry* output = takeFreeEntry(queue, outputUsbErrors_, kSender, "output");
    if (!output) return false;
    const ULONG outputFrameBytes = settings_.format().numOutputs * bytesPerSample();
    const ULONG inputFrameBytes = settings_.format().numInputs * bytesPerSample();
    if (!NT_SUCCESS(queue.formatRequestWithLayout(*output, input, outputFrameBytes, inputFrameBytes))) {
        failRequest(queue, *output, outputUsbErrors_, kSender, "output");
        return false;
    }
    _URB_ISOCH_TRANSFER& urb = output->isoch();
    urb.StartFrame =
        input.isoch().StartFrame + settings_.bufferConfig().usbBufferMs + kOutputFramesAfterInput;
    urb.ErrorCount = 0;
    const ULONG frames = keepWholeFrames(urb, outputFrameBytes);
    return fillAndSendOutput(*output, frames, &input, kSender);
}

bool USBAudioDevice::queueUSBAudioWriteRequests(ULONG count) {
    if (!streamingBitsSet() || panicking()) return true;
    constexpr const char* kSender = "queueUSBAudioWriteRequests";
    IsocUSBRequestQueue& queue = audioOut_.queue;
    const ULONG frameBytes = settings_.format().numOutputs * bytesPerSample();
    for (ULONG i = 0; i < count; ++i) {
        IsocUSBRequestQueue::Entry* output = takeFreeEntry(queue, outputUsbErrors_, kSender, "output");
        if (!output) return false;
        ULONG frames = 0;
        const ULONG feedback = ReadULongAcquire(&feedbackValue_);
        if (!NT_SUCCESS(queue.formatRequestWithFeedback(*output, frameBytes, feedback, frames,
                                                        feedbackAccumulator_))) {
            failRequest(queue, *output, outputUsbErrors_, kSender, "output");
            return false;
        }
        output->isoch().ErrorCount = 0;
        output->isoch().StartFrame =
            advanceFrameNumber(nextFrameNumber_, settings_.bufferConfig().usbBufferMs);
        if (!fillAndSendOutput(*output, frames, nullptr, kSender)) return false;
    }
    return true;
}

// ---- Completions
// -------------------------------------------------------------------------------------------

void USBAudioDevice::DispatchUSBAudioReceived(IsocUSBRequestQueue::Entry& entry,
                                              PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context) {
    if (context) static_cast<USBAudioDevice*>(context)->onUSBAudioReceived(entry, params);
}

void USBAudioDevice::DispatchUSBAudioSent(IsocUSBRequestQueue::Entry& entry,
                                          PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context) {
    if (context) static_cast<USBAudioDevice*>(context)->onUSBAudioSent(entry, params);
}

void USBAudioDevice::DispatchUSBAudioFeedback(IsocUSBRequestQueue::Entry& entry,
                                              PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context) {
    if (context) static_cast<USBAudioDevice*>(context)->onUSBAudioFeedback(entry, params);
}

bool USBAudioDevice::acceptCompletion(USBAudioPipe& pipe, IsocUSBRequestQueue::Entry& entry, NTSTATUS status,
                                      ULONG& errors, bool lateFirstStartIsFault, const char* handler) {
    IsocUSBRequestQueue& queue = pipe.queue;
    if (panicking() || !streamingBitsSet()) {
        giveBack(queue, entry);
        return false;
    }
    if (!NT_SUCCESS(status)) {
        // A first request that missed its frame is the scheduling of the start, not a fault.
        const bool lateFirstStart =
            atomicLoad(pipe.completions) == 0 && urbStatus(entry) == USBD_STATUS_BAD_START_FRAME;
        if (lateFirstStartIsFault || !lateFirstStart) countError(errors);
        enterPanic();
        giveBack(queue, entry);
        return false;
    }
    InterlockedIncrement(&pipe.completions);
    if (queue.idle()) {
        HV_DEBUG_PRINT("USBAudioDevice::%s:  no request pending????\n", handler);
        // Not counted, but free again: an entry kept in flight would exhaust the queue for good.
        queue.reuseRequest(entry);
        return false;
    }
    return true;
}

void USBAudioDevice::finishInputCompletion(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry) {
    if (entry.index != ULONG(queue.completedCounter()) % queue.requestCount()) countError(inputUsbErrors_);
    giveBack(queue, entry);
}

void USBAudioDevice::onUSBAudioReceived(IsocUSBRequestQueue::Entry& entry,
                                        PWDF_REQUEST_COMPLETION_PARAMS params) {
    if (missedInputSlot(entry, params->IoStatus.Status)) return;
    const bool packetsLost = inputPacketsLost(entry, params->IoStatus.Status);
    if (!acceptCompletion(audioIn_, entry, packetsLost ? STATUS_SUCCESS : params->IoStatus.Status,
                          inputUsbErrors_, false, "onUSBAudioReceived"))
        return;
    IsocUSBRequestQueue& queue = audioIn_.queue;
    ScopedSpinLock hold(requestQueueLock_);
    if (USBD_ERROR(urbStatus(entry)) && !packetsLost) {
        countError(inputUsbErrors_);
    } else {
        mendMissedInputPackets(entry);
        if (entry.isoch().TransferBufferLength != 0 && !panicking() && !queueUSBAudioWriteRequestFor(entry)) {
            enterPanic();
            giveBack(queue, entry);
            return;
        }
    }
    finishInputCompletion(queue, entry);
    queueUSBAudioReadRequests(1);
}

bool USBAudioDevice::missedOutputSlot(IsocUSBRequestQueue::Entry& entry, NTSTATUS status) {
    const ULONG missed = packetsMissed(entry);
    if (missed == 0) {
        InterlockedExchange(&missedOutputsInARow_, 0);
        return false;
    }
    // Sent late because its completion came late (the machine stalled): what passed is lost, the
    // rest went out on time. That costs this slot, not the stream.
    if (panicking() || !streamingBitsSet()) return false;
    countError(outputUsbErrors_);
    const bool wholly = !NT_SUCCESS(status) && missed == entry.isoch().NumberOfPackets;
    if (!wholly) {
        InterlockedExchange(&missedOutputsInARow_, 0);
        return false;
    }
    if (InterlockedIncrement(&missedOutputsInARow_) > kMostMissedOutputsInARow) return false;
    giveBack(audioOut_.queue, entry);
    if (noInputsFlag_) {
        ScopedSpinLock hold(requestQueueLock_);
        queueUSBAudioWriteRequests(1);
    }
    return true;
}

bool USBAudioDevice::missedInputSlot(IsocUSBRequestQueue::Entry& entry, NTSTATUS status) {
    if (NT_SUCCESS(status) || !entry.urb || packetsMissed(entry) != entry.isoch().NumberOfPackets ||
        entry.isoch().NumberOfPackets == 0) {
        if (NT_SUCCESS(status)) InterlockedExchange(&missedInputsInARow_, 0);
        return false;
    }
    // Queued after its frames had passed (the machine stalled for longer than the requests in
    // flight): those frames are lost, which costs their slot; the next request catches up.
    if (panicking() || !streamingBitsSet()) return false;
    if (InterlockedIncrement(&missedInputsInARow_) > kMostMissedInputsInARow) return false;
    countError(inputUsbErrors_);
    ScopedSpinLock hold(requestQueueLock_);
    finishInputCompletion(audioIn_.queue, entry);
    queueUSBAudioReadRequests(1);
    return true;
}

bool USBAudioDevice::inputPacketsLost(IsocUSBRequestQueue::Entry& entry, NTSTATUS status) {
    // Every packet failed on the way (the pipe is not halted, the request was carried): the device
    // clocked their frames all the same, so they are mended as late ones are, and the output
    // slots answering them still go out. A run of such requests is a stream that no longer comes.
    if (NT_SUCCESS(status) || urbStatus(entry) != USBD_STATUS_ISOCH_REQUEST_FAILED) return false;
    if (panicking() || !streamingBitsSet()) return false;
    return InterlockedIncrement(&missedInputsInARow_) <= kMostMissedInputsInARow;
}

void USBAudioDevice::mendMissedInputPackets(IsocUSBRequestQueue::Entry& entry) {
    // Packets whose microframes had passed when the request reached the bus, or that failed on the
    // way, come back empty, but the device clocked their frames all the same. Each gets the length
    // of the frames the device clocked in it, its status kept, so that decoding puts silence in
    // their place and the output request carries as many frames: the rings stay in step with the
    // device. Counted once.
    _URB_ISOCH_TRANSFER& urb = entry.isoch();
    const ULONG frameBytes = settings_.format().numInputs * bytesPerSample();
    if (frameBytes == 0) return;
    const ULONG mostFrames = audioIn_.queue.packetSize() / frameBytes;
    const ULONG64 firstMicroframe = ULONG64(urb.StartFrame) * kPacketsPerMs;
    bool mended = false;
    for (ULONG i = 0; i < urb.NumberOfPackets && i < audioIn_.queue.packetsPerRequest(); ++i) {
        USBD_ISO_PACKET_DESCRIPTOR& packet = urb.IsoPacket[i];
        if (!USBD_ERROR(packet.Status)) {
            inputPattern_.observe(firstMicroframe + i, packet.Length / frameBytes);
            continue;
        }
        const ULONG frames = std::min(inputPattern_.missed(firstMicroframe + i), mostFrames);
        packet.Length = frames * frameBytes;
        urb.TransferBufferLength += packet.Length;
        mended = true;
    }
    if (mended) countError(inputUsbErrors_);
}

void USBAudioDevice::onUSBAudioSent(IsocUSBRequestQueue::Entry& entry,
                                    PWDF_REQUEST_COMPLETION_PARAMS params) {
    if (missedOutputSlot(entry, params->IoStatus.Status)) return;
    if (!acceptCompletion(audioOut_, entry, params->IoStatus.Status, outputUsbErrors_, true,
                          "onUSBAudioSent"))
        return;
    if (USBD_ERROR(urbStatus(entry))) countError(outputUsbErrors_);
    giveBack(audioOut_.queue, entry);
    if (noInputsFlag_) {
        ScopedSpinLock hold(requestQueueLock_);
        queueUSBAudioWriteRequests(1);
    }
}

void USBAudioDevice::onUSBAudioFeedback(IsocUSBRequestQueue::Entry& entry,
                                        PWDF_REQUEST_COMPLETION_PARAMS params) {
    IsocUSBRequestQueue& queue = audioFB_.queue;
    // A cancelled feedback request is the stop's doing.
    if (params->IoStatus.Status == STATUS_CANCELLED) return giveBack(queue, entry);
    if (!acceptCompletion(audioFB_, entry, params->IoStatus.Status, inputUsbErrors_, false,
                          "onUSBAudioFeedback"))
        return;
    ScopedSpinLock hold(requestQueueLock_);
    if (USBD_ERROR(urbStatus(entry))) {
        countError(inputUsbErrors_);
    } else if (entry.isoch().TransferBufferLength != 0 && !panicking()) {
        // Only what the request's own slice holds is read: the packet table comes from the bus.
        IsocTransfer transfer = queue.transferOf(entry);
        for (ULONG p = 0; p < transfer.packetCount; ++p) {
            const IsocPacket& packet = transfer.packets[p];
            if (packet.status < 0 || packet.length != 4) continue;
            if (ULONG64(packet.offset) + 4 > transfer.bufferSize) continue;
            const UCHAR* bytes = transfer.buffer + packet.offset;
            const ULONG value =
                ULONG(bytes[0]) | ULONG(bytes[1]) << 8 | ULONG(bytes[2]) << 16 | ULONG(bytes[3]) << 24;
            if (value != ReadULongNoFence(&feedbackValue_)) WriteULongRelease(&feedbackValue_, value);
        }
    }
    finishInputCompletion(queue, entry);
    queueUSBAudioFeedbackRequests(1);
}

// ---- Panic recovery
// ------------------------------------------------------------------------------------------

bool USBAudioDevice::streamingRequestsIdle() {
    return audioIn_.queue.idle() && audioOut_.queue.idle() && audioFB_.queue.idle();
}

void USBAudioDevice::resynchronizeStreamingRequests() {
    for (USBAudioPipe* pipe : {&audioIn_, &audioOut_, &audioFB_})
        if (!pipe->queue.idle()) pipe->queue.resynchronizeCounters();
}

void USBAudioDevice::abandonStream() {
    compareAndSwap(streamingState_, kStreamingHalted, kStreamingStopped);
}

void USBAudioDevice::restartAfterPanic() {
    // A worker thread does not wait for a start, stop or settings request that may itself wait for
    // the bus: recovery is tried again on the next tick (a stop under way clears the panic and ends
    // it). It starts the stream, so it holds the settings lock as a start does.
    ScopedWaitLock settings(settings_.lock(), ScopedWaitLock::kTryToLock);
    if (!settings.owns()) return recovery_.retryLater();
    ScopedWaitLock engine(engineLock_, ScopedWaitLock::kTryToLock);
    if (!engine.owns()) return recovery_.retryLater();
    const LONG state = atomicLoad(streamingState_);
    if (!panicking() || state == kStreamingStarting || state == kStreamingRunning) return;
    compareAndSwap(streamingState_, kStreamingHalted, kStreamingStopped);
    recovery_.clearFlag();
    recovery_.resetTicks();
    if (atomicLoad(streamingState_) != kStreamingStopped) {
        // A failure came in meanwhile: recovery goes on from there.
        if (atomicLoad(streamingState_) == kStreamingHalted && !panicking()) enterPanic();
        return;
    }
    bool anyActive = false;
    {
        ScopedSpinLock hold(clients_.lock());
        if (!clients_.suspendedLocked()) {
            for (AudioClient* client = clients_.firstLocked(); client; client = client->next) {
                if (!client->active) continue;
                resetClientStreamState(client);
                anyActive = true;
            }
        }
    }
    if (anyActive) startLocked(0);
}
