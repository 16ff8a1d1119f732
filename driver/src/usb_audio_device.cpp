/*
 * Sets up the streaming layer of the device: its locks, power transitions, the three isochronous
 * pipes that are prepared and released with the hardware, and the audio control codes. init must
 * run before any other method, because it creates the engine, settings, client and request-queue
 * locks that the other methods share. initUSBAudioStreaming runs at prepare hardware and
 * releaseUSBAudioStreaming at release. A settings change stops a running stream and saves under
 * the settings lock, and notifies clients only after that lock is dropped, because a restart takes
 * it. Completions and control codes both touch the error counters, so these use interlocked
 * operations rather than the engine lock.
 */
#include "usb_audio_device.h"

#include "buffer_config_change.h"
#include "debug_print.h"
#include "lock_creation.h"
#include "request_reply.h"
#include "scoped_wait_lock.h"
#include "status_names.h"

#include <cstring>

// Starts stopped and not prepared; both lock handles stay null until init creates them.
USBAudioDevice::USBAudioDevice()
    : streamingState_(kStreamingStopped),
      noInputsFlag_(0),
      streamingPrepared_(0),
      inputUsbErrors_(0),
      outputUsbErrors_(0),
      inputDataErrors_(0),
      outputUnderruns_(0),
      missedOutputsInARow_(0),
      missedInputsInARow_(0),
      nextFrameNumber_(0),
      feedbackValue_(0),
      feedbackAccumulator_(0),
      requestQueueLock_(nullptr),
      engineLock_(nullptr) {}

// Frees the mix buffer here as well, for a device that was never prepared or whose release did not
// run.
USBAudioDevice::~USBAudioDevice() {
    mixBuffer_.free();
    recovery_.detach();
}

// The base init comes first because device_, the parent of every lock below, exists only after it.
// A failure returns at once and leaves the later handles null. Recovery is set up last and gets
// this device as the stream it acts on.
NTSTATUS USBAudioDevice::init(PWDFDEVICE_INIT deviceInit) {
    NTSTATUS status = Device::init(deviceInit);
    if (!NT_SUCCESS(status)) return status;

    // The locks belong to the device, so that they go with it.
    status = clients_.createLock(device_);
    if (!NT_SUCCESS(status)) return status;
    status = createSpinLock(device_, &requestQueueLock_, "USBAudioDevice::init");
    if (!NT_SUCCESS(status)) return status;
    status = settings_.createLock(device_);
    if (!NT_SUCCESS(status)) return status;
    status = createWaitLock(device_, &engineLock_, "USBAudioDevice::init");
    if (!NT_SUCCESS(status)) return status;
    return recovery_.init(device_, this);
}

// ---- Power ------------------------------------------------------------------------------------------

NTSTATUS USBAudioDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    // The clients' suspended flag follows the power state; prepareStart refuses a start while it
    // is set.
    clients_.setSuspended(false);
    return USBDFUDevice::deviceD0Entry(previousState);
}

NTSTATUS USBAudioDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) {
    clients_.setSuspended(true);
    return USBDFUDevice::deviceD0Exit(targetState);
}

// The timer stops first, so no recovery work item can begin a restart while the stream is being
// torn down.
NTSTATUS USBAudioDevice::selfManagedIoSuspend() {
    recovery_.stopTimer();
    clients_.setSuspended(true);
    // A stream halted by panic is ended too, or it could never start again after the resume.
    if (isStreamingOrStarting() || recovery_.panicking()) {
        // With false, user-mode clients keep their ring mappings, so selfManagedIoRestart can
        // start them again without a new map.
        NTSTATUS status = stopAudioStreaming(false);
        if (!NT_SUCCESS(status)) {
            HV_DEBUG_PRINT(
                "USBAudioDevice::selfManagedIoSuspend: stopAudioStreaming() failed with status %X (%s)!\n",
                status, getStatusName(status));
        }
    }
    // Cleared only after the stop, so the resumed device does not begin in panic.
    recovery_.clearFlag();
    return USBDFUDevice::selfManagedIoSuspend();
}

NTSTATUS USBAudioDevice::selfManagedIoRestart() {
    // Rate 0 keeps the stored rate. The result is ignored, so the base restart always runs.
    if (clients_.anyActive()) startAudioStreaming(0);
    return USBDFUDevice::selfManagedIoRestart();
}

// ---- The streaming engine's entry points -------------------------------------------------------------

bool USBAudioDevice::isStreamingOrStarting() const {
    // The halted bit (4) is not tested, so a stream in panic reads as not streaming. For example,
    // state 4 & (1|2) is 0, which gives false; state 1 gives true.
    return (ReadAcquire(&streamingState_) & (kStreamingStarting | kStreamingRunning)) != 0;
}

// ---- Settings -----------------------------------------------------------------------------------------

bool USBAudioDevice::setStreamFormat(const StreamFormat& format) {
    // Any state other than stopped refuses the change, including halted.
    if (ReadAcquire(&streamingState_) != kStreamingStopped) return false;
    settings_.setFormatLocked(format);
    return true;
}

void USBAudioDevice::resetErrorCounters(ULONG mask) {
    // A mask of 0 becomes every bit, so the four counters clear and recovery is re-armed.
    if (mask == 0) mask = kResetAllCounters;
    // The counters are ULONG but are cleared through the LONG interlocked call, matching
    // countError's increment.
    if (mask & kResetInputUsbErrors) InterlockedExchange(reinterpret_cast<LONG*>(&inputUsbErrors_), 0);
    if (mask & kResetOutputUsbErrors) InterlockedExchange(reinterpret_cast<LONG*>(&outputUsbErrors_), 0);
    if (mask & kResetInputDataErrors) InterlockedExchange(reinterpret_cast<LONG*>(&inputDataErrors_), 0);
    if (mask & kResetOutputUnderruns) InterlockedExchange(reinterpret_cast<LONG*>(&outputUnderruns_), 0);
    if (mask & kResetRearmPanicRecovery) recovery_.rearm();
}

// Holds the settings lock for the whole prepare, so the loaded format and buffer config cannot
// change while the queues are sized from them.
bool USBAudioDevice::initUSBAudioStreaming(WDFUSBPIPE audioIn, WDFUSBPIPE audioOut, WDFUSBPIPE feedback) {
    ScopedWaitLock settings(settings_.lock());
    settings_.loadDefaultsAndStoredLocked(device_);
    const StreamFormat& format = settings_.format();
    // Without a device format or any output channel there is nothing to stream, and no pipe is
    // touched.
    if (format.deviceFormat == StreamSettings::kNoDeviceFormat || format.numOutputs == 0) return false;

    audioIn_.pipe = audioIn;
    audioOut_.pipe = audioOut;
    audioFB_.pipe = feedback;
    // Derived once from the loaded format and kept for the engine, so a format change needs a new
    // prepare.
    noInputsFlag_ = format.numInputs == 0 ? 1 : 0;

    // A failing input queue is the first allocation, so there is nothing to free yet.
    if (audioIn && !initStreamingQueue(audioIn_, audioIn, false, USBD_TRANSFER_DIRECTION_IN)) return false;
    if (audioOut) {
        if (!initStreamingQueue(audioOut_, audioOut, false, USBD_TRANSFER_DIRECTION_OUT)) {
            freeStreamingQueues();
            return false;
        }
        // Without it the outputs of several clients are not mixed; streaming still goes on.
        mixBuffer_.init(format.numOutputs, kMixBufferFrames);
    }
    // Feedback requests are sent with the start-as-soon-as-possible flag instead of a frame number
    // chosen by the engine.
    if (feedback && !initStreamingQueue(audioFB_, feedback, true,
                                        USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP)) {
        freeStreamingQueues();
        return false;
    }
    // Callbacks are set on all three queues, whether or not their pipes are present.
    audioIn_.queue.setCallback(DispatchUSBAudioReceived, this);
    audioOut_.queue.setCallback(DispatchUSBAudioSent, this);
    audioFB_.queue.setCallback(DispatchUSBAudioFeedback, this);
    // Set last, only after every queue is ready. releaseUSBAudioStreaming reads it to decide
    // whether to save the settings.
    streamingPrepared_ = 1;
    return true;
}

bool USBAudioDevice::initStreamingQueue(USBAudioPipe& audioPipe, WDFUSBPIPE pipe, bool feedback,
                                        ULONG transferFlags) {
    WDF_USB_PIPE_INFORMATION information;
    WDF_USB_PIPE_INFORMATION_INIT(&information);
    WdfUsbTargetPipeGetInformation(pipe, &information);
    // For example, with a usbBufferMs of 4, each of the 32 requests holds 4 × 8 = 32 packets of
    // the pipe's maximum packet size.
    ULONG packetSize = information.MaximumPacketSize;
    ULONG packets;
    if (feedback) {
        // Feedback requests get their count from the endpoint's polling interval and keep the
        // stated packet size, even if it is zero.
        packets = IsocUSBRequestQueue::feedbackPacketsPerRequest(information.Interval);
    } else {
        // Only audio pipes fall back to 1024 bytes when the endpoint reports no packet size.
        if (packetSize == 0) packetSize = kDefaultStreamingPacketSize;
        packets = settings_.bufferConfig().usbBufferMs * kPacketsPerMs;
    }
    return audioPipe.queue.init(kStreamingRequests, packetSize, packets, usbDevice_, pipe, transferFlags);
}

void USBAudioDevice::freeStreamingQueues() {
    audioIn_.queue.free();
    audioOut_.queue.free();
    audioFB_.queue.free();
}

void USBAudioDevice::releaseUSBAudioStreaming() {
    // First the stream: no start gets past this (a recovery under way finishes first), and once the
    // pipes are stopped no completion runs.
    bool prepared;
    {
        ScopedWaitLock engine(engineLock_);
        prepared = streamingPrepared_ != 0;
        streamingPrepared_ = 0;
        // An exchange, not a plain store, so completions that read the state word see stopped
        // before the pipes are stopped.
        InterlockedExchange(&streamingState_, kStreamingStopped);
        audioIn_.stopPipe();
        audioOut_.stopPipe();
        audioFB_.stopPipe();
    }
    // Then the recovery: the timer, and every work item it queued, which must not outlive the device.
    recovery_.drain();

    {
        // Settings before engine, the same order a start takes them in; the opposite order could
        // deadlock against a start or a recovery.
        ScopedWaitLock settings(settings_.lock());
        ScopedWaitLock engine(engineLock_);
        // Only settings this prepare loaded are worth keeping (a device in firmware-update mode, or
        // one that failed to start, has none).
        if (prepared) settings_.saveLocked(device_);
        freeStreamingQueues();
        mixBuffer_.free();
        // Nulling the handles makes present() false for every pipe until the next prepare.
        audioIn_.pipe = audioOut_.pipe = audioFB_.pipe = nullptr;
    }
    // Clients are released last, after nothing can start a stream for them.
    clients_.closeAndReleaseAll();
}

// ---- Control codes ------------------------------------------------------------------------------------

void USBAudioDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                     size_t inputBufferLength, ULONG ioControlCode) {
    // In firmware-update mode none of the audio codes are handled here; they go to the base class
    // like any unknown code.
    if (!isInDfuMode()) {
        switch (ioControlCode) {
            case IOCTL_HVAUDIO_REGISTER_CLIENT:
                return ioctlRegisterClient(request);
            case IOCTL_HVAUDIO_UNREGISTER_CLIENT:
                return ioctlUnregisterClient(request);
            case IOCTL_HVAUDIO_GET_LATENCY_INFO:
                return ioctlGetLatencyInfo(request);
            case IOCTL_HVAUDIO_GET_CHANNEL_COUNTS:
                return ioctlGetChannelCounts(request);
            case IOCTL_HVAUDIO_SET_SAMPLE_RATE:
                return ioctlSetSampleRate(request, outputBufferLength);
            case IOCTL_HVAUDIO_GET_BUFFER_CONFIG:
                return ioctlGetBufferConfig(request);
            case IOCTL_HVAUDIO_SET_BUFFER_CONFIG:
                return ioctlSetBufferConfig(request);
            case IOCTL_HVAUDIO_GET_NOTIFICATION:
                return ioctlGetNotification(request);
            case IOCTL_HVAUDIO_GET_STATUS:
                return ioctlGetStatus(request);
            case IOCTL_HVAUDIO_RESET_ERROR_COUNTERS:
                return ioctlResetErrorCounters(request, inputBufferLength);
            case IOCTL_HVAUDIO_MAP_CLIENT_BUFFER:
                return ioctlMapClientBuffer(request);
            case IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER:
                return ioctlUnmapClientBuffer(request);
            default:
                break;
        }
    }
    USBDFUDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
}

void USBAudioDevice::ioctlGetLatencyInfo(WDFREQUEST request) {
    LatencyInfo info;
    {
        // Copied under the lock, completed after it is dropped, so completing never happens while
        // the lock is held.
        ScopedWaitLock guard(settings_.lock());
        info = settings_.latencyInfo();
    }
    completeWithRecord(request, info);
}

void USBAudioDevice::ioctlGetChannelCounts(WDFREQUEST request) {
    ChannelCounts counts{};
    {
        ScopedWaitLock guard(settings_.lock());
        counts.numInputs = settings_.format().numInputs;
        counts.numOutputs = settings_.format().numOutputs;
    }
    completeWithRecord(request, counts);
}

void USBAudioDevice::ioctlGetBufferConfig(WDFREQUEST request) {
    BufferConfig config;
    {
        ScopedWaitLock guard(settings_.lock());
        config = settings_.bufferConfig();
    }
    completeWithRecord(request, config);
}

void USBAudioDevice::ioctlSetSampleRate(WDFREQUEST request, size_t outputBufferLength) {
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    ULONG rate;
    std::memcpy(&rate, input, sizeof rate);
    // The rate is checked before any lock is taken, so a rejected request leaves the stream
    // untouched.
    if (!isClientSampleRate(rate)) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);

    ULONG code = AUDIO_NOTIFY_NONE;
    {
        ScopedWaitLock guard(settings_.lock());
        if (rate != settings_.sampleRate()) {
            // The stream stops and user clients are deactivated before the rate changes, so no
            // transfer runs at the old rate with new settings.
            if (isStreamingOrStarting()) stopAudioStreaming(true);
            resetErrorCounters(kResetAllCounters);
            settings_.changeSampleRateLocked(rate);
            code = AUDIO_NOTIFY_FORMAT_CHANGED;
        }
        PVOID output;
        // A caller without room for LatencyInfo still succeeds, but gets no data.
        if (outputBufferLength >= sizeof(LatencyInfo) &&
            NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, sizeof(LatencyInfo), &output, nullptr))) {
            const LatencyInfo info = settings_.latencyInfo();
            std::memcpy(output, &info, sizeof info);
            WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof info);
        } else {
            WdfRequestComplete(request, STATUS_SUCCESS);
        }
        // Saved even when the rate did not change, and after the request has been completed.
        settings_.saveLocked(device_);
    }
    // Outside the settings lock: the kernel-streaming client's stream starts again here, and a
    // start takes that lock.
    if (code != AUDIO_NOTIFY_NONE) notifyClients(code);
}

void USBAudioDevice::ioctlSetBufferConfig(WDFREQUEST request) {
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(BufferConfig), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    BufferConfig wanted;
    std::memcpy(&wanted, input, sizeof wanted);

    ULONG code;
    {
        ScopedWaitLock guard(settings_.lock());
        // normalizeBufferConfig rejects with STATUS_INVALID_PARAMETER, while a normalized config
        // that isValidBufferConfig refuses gives STATUS_INVALID_PARAMETER_MIX, so callers can tell
        // the two apart.
        if (!normalizeBufferConfig(wanted, wanted.presetIndex, settings_.sampleRate(), wanted.usbBufferMs))
            return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        if (!isValidBufferConfig(wanted)) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER_MIX);

        // The code compares old and new config. NONE means nothing relevant changed, so the stream
        // keeps running and the counters stay.
        code = bufferConfigChangeNotification(settings_.bufferConfig(), wanted);
        if (code != AUDIO_NOTIFY_NONE) {
            if (isStreamingOrStarting()) stopAudioStreaming(true);
            resetErrorCounters(kResetAllCounters);
            settings_.setBufferConfigLocked(wanted);
        }
        WdfRequestComplete(request, STATUS_SUCCESS);
        settings_.saveLocked(device_);
    }
    // Outside the settings lock, as for a rate (see there).
    if (code != AUDIO_NOTIFY_NONE) notifyClients(code);
}

void USBAudioDevice::ioctlGetStatus(WDFREQUEST request) {
    DeviceStatus reply{};
    const ULONG clients = clients_.registeredCount();
    // Without registered clients, the client count and processing state stay 0.
    if (clients != 0) {
        reply.clientCount = clients;
        // Panic is tested first, because a halted stream is neither starting nor running.
        reply.processingState = recovery_.panicking()     ? kProcessingPanic
                                : isStreamingOrStarting() ? kProcessingStreaming
                                                          : kProcessingIdle;
    }
    // Read without fences, so the values can lag increments made at the same moment by
    // completions.
    reply.inputUsbErrors = ReadULongNoFence(&inputUsbErrors_);
    reply.outputUsbErrors = ReadULongNoFence(&outputUsbErrors_);
    reply.inputDataErrors = ReadULongNoFence(&inputDataErrors_);
    reply.outputUnderruns = ReadULongNoFence(&outputUnderruns_);
    completeWithRecord(request, reply);
}

void USBAudioDevice::ioctlResetErrorCounters(WDFREQUEST request, size_t inputBufferLength) {
    // No input resets all four counters.
    ULONG mask = 0;
    if (inputBufferLength != 0) {
        PVOID input;
        // Any nonzero input shorter than a ULONG fails here with the retrieval's status, and no
        // counter is reset.
        NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr);
        if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
        std::memcpy(&mask, input, sizeof mask);
    }
    resetErrorCounters(mask);
    WdfRequestComplete(request, STATUS_SUCCESS);
}
