#include "driver_core.h"

#include "asio_config_dialog.h"
#include "driver_ids.h"

#include <win32/mmsystem.h>
#include <win32/windows.h>

#include <algorithm>
#include <cstring>

const char* const DriverCore::kChannelNames[kDriverChannels] = {
    "Main Left",  "Main Right", "Ch A left",  "Ch A right", "Ch B left",
    "Ch B right", "Ch C left",  "Ch C right", "Ch D left",  "Ch D right",
};

namespace {

constexpr UINT kTimerPeriodMs = 1;
constexpr ULONG kTimeInfoFlags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSpeedValid;
// A host without room for the driver's requests refuses them for a while: the device is there.
constexpr char kDriverBusyText[] = "The driver is busy. Please try again in a moment.";
// The kernel driver lacks resources of its own (a ring it cannot map): trying again does not help.
constexpr char kDriverFailedText[] =
    "The driver could not get the resources it needs. Please reconnect the device or restart the computer.";

void copyText(char* to, std::size_t capacity, const char* text) {
    const std::size_t length = std::min(std::strlen(text), capacity - 1);
    std::memcpy(to, text, length);
    to[length] = 0;
}

// The rate as the integer the device knows, or 0 for a value no integer rate stands for.
std::uint32_t wholeRate(ASIOSampleRate rate) {
    return rate >= 1.0 && rate < 4294967296.0 ? static_cast<std::uint32_t>(rate) : 0;
}

}  // namespace

DriverCore::DriverCore() = default;

DriverCore::~DriverCore() {
    shutdown();
    device_.stop();
}

void DriverCore::setError(const char* text) {
    std::lock_guard guard(errorLock_);
    lastError_ = text;
}

bool DriverCore::noteRefusal() {
    if (AudioInterfaceDevice::lastRequestBusy())
        setError(kDriverBusyText);
    else if (AudioInterfaceDevice::lastRequestFailed())
        setError(kDriverFailedText);
    else
        return false;
    return true;
}

LONG DriverCore::hostMessage(LONG selector, LONG value) {
    return callbacks_.asioMessage ? callbacks_.asioMessage(selector, value, nullptr, nullptr) : 0;
}

// ---- Set-up --------------------------------------------------------------------------------------

ASIOBool DriverCore::init() {
    if (initialized_.load()) return ASIOTrue;
    if (!device_.isConnected()) {
        device_.start([this] { onDeviceChanged(); });
        // The host's set-up call may wait a moment for a busy driver; the next init checks again.
        device_.waitWhileBusy();
        if (!device_.isConnected()) {
            setError(device_.isBusy()     ? kDriverBusyText
                     : device_.isFailed() ? kDriverFailedText
                                          : "Device not connected.");
            return ASIOFalse;
        }
    }
    device_.refreshLatencyInfo();
    for (HANDLE* event : {&notificationEvent_, &periodEvent_, &threadReadyEvent_}) {
        if (!*event) *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!*event) return ASIOFalse;
    }
    if (!stopEvent_) stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent_) return ASIOFalse;
    if (!registerClient()) {
        noteRefusal();
        return ASIOFalse;
    }
    initialized_.store(true);
    return ASIOTrue;
}

bool DriverCore::registerClient() {
    std::lock_guard guard(clientLock_);
    if (clientRegistered_.load()) return true;
    if (!device_.registerClient(notificationEvent_, periodEvent_)) return false;
    clientRegistered_.store(true);
    return true;
}

void DriverCore::onDeviceChanged() {
    if (!device_.isConnected()) {
        // The handle went with the device, and the kernel driver forgot the client with it.
        clientRegistered_.store(false);
        return;
    }
    // A device plugged in again knows nothing of this client: register on the new handle, so
    // that the host's reset cycle can map a ring there.
    if (initialized_.load()) registerClient();
    if (!started_.load() || !haveCallbacks_.load()) return;
    device_.refreshLatencyInfo();
    device_.refreshBufferConfig();
    hostMessage(kAsioResetRequest, 0);
}

void DriverCore::shutdown() {
    stop();
    joinRetiredRuns();
    if (device_.isConnected() && clientRegistered_.load()) device_.unregisterClient();
    clientRegistered_.store(false);
    for (HANDLE* event : {&notificationEvent_, &periodEvent_, &threadReadyEvent_, &stopEvent_}) {
        if (*event) CloseHandle(*event);
        *event = nullptr;
    }
    disposeBuffers();
    // A driver released from inside its own callback: that thread ends by itself, touching
    // neither this object nor its run record again.
    std::lock_guard guard(retiredLock_);
    for (auto& run : retired_) {
        CloseHandle(run->thread);
        run.release();
    }
    retired_.clear();
}

// ---- Queries -------------------------------------------------------------------------------------

void DriverCore::getDriverName(char* name) const {
    if (name) copyText(name, 32, kDriverName);
}

void DriverCore::getErrorMessage(char* text) const {
    if (!text) return;
    std::lock_guard guard(errorLock_);
    copyText(text, kMaxErrorText + 1, lastError_.c_str());
}

ASIOError DriverCore::getChannels(LONG* numInputs, LONG* numOutputs) const {
    if (!initialized_.load()) return ASE_NotPresent;
    if (!numInputs || !numOutputs) return ASE_InvalidParameter;
    *numInputs = kDriverChannels;
    *numOutputs = kDriverChannels;
    return ASE_OK;
}

ASIOError DriverCore::getLatencies(LONG* inputLatency, LONG* outputLatency) const {
    if (!initialized_.load()) return ASE_NotPresent;
    if (!inputLatency || !outputLatency) return ASE_InvalidParameter;
    const LatencyInfo latency = device_.latencyInfo();
    *inputLatency = static_cast<LONG>(latency.inputLatency);
    *outputLatency = static_cast<LONG>(latency.outputLatency + latency.bufferSize);
    return ASE_OK;
}

ASIOError DriverCore::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize,
                                    LONG* granularity) const {
    if (!initialized_.load()) return ASE_NotPresent;
    if (!minSize || !maxSize || !preferredSize || !granularity) return ASE_InvalidParameter;
    const LONG size = static_cast<LONG>(device_.latencyInfo().bufferSize);
    *minSize = *maxSize = *preferredSize = size;
    *granularity = 0;
    return ASE_OK;
}

ASIOError DriverCore::canSampleRate(ASIOSampleRate rate) const {
    if (!initialized_.load()) return ASE_NotPresent;
    return AudioInterfaceDevice::isSupportedSampleRate(wholeRate(rate)) ? ASE_OK : ASE_NoClock;
}

ASIOError DriverCore::getSampleRate(ASIOSampleRate* rate) const {
    if (!initialized_.load()) return ASE_NotPresent;
    if (!rate) return ASE_InvalidParameter;
    *rate = device_.latencyInfo().sampleRate;
    return ASE_OK;
}

ASIOError DriverCore::setSampleRate(ASIOSampleRate rate) {
    if (!initialized_.load()) return ASE_NotPresent;
    if (canSampleRate(rate) != ASE_OK) return ASE_InvalidParameter;
    const std::uint32_t wanted = wholeRate(rate);
    if (wanted == device_.latencyInfo().sampleRate) return ASE_OK;
    if (device_.setSampleRate(wanted)) return ASE_OK;
    noteRefusal();
    return ASE_HWMalfunction;
}

ASIOError DriverCore::getClockSources(ASIOClockSource* clocks, LONG* numSources) const {
    if (!initialized_.load()) return ASE_NotPresent;
    if (!clocks || !numSources || *numSources <= 0) return ASE_InvalidParameter;
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    copyText(clocks[0].name, sizeof clocks[0].name, "Internal");
    *numSources = 1;
    return ASE_OK;
}

ASIOError DriverCore::setClockSource(LONG reference) const {
    if (!initialized_.load()) return ASE_NotPresent;
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

ASIOError DriverCore::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp) {
    if (!initialized_.load()) return ASE_NotPresent;
    if (!position || !timeStamp) return ASE_InvalidParameter;
    std::lock_guard guard(timeLock_);
    *position = timeInfo_.timeInfo.samplePosition;
    *timeStamp = timeInfo_.timeInfo.systemTime;
    return ASE_OK;
}

ASIOError DriverCore::getChannelInfo(ASIOChannelInfo* info) const {
    if (!initialized_.load()) return ASE_NotPresent;
    if (!info || info->channel < 0 || info->channel >= static_cast<LONG>(kDriverChannels))
        return ASE_InvalidParameter;
    const ULONG mask = info->isInput ? inputMask_ : outputMask_;
    info->isActive = ring_ && (mask & (1u << info->channel)) ? ASIOTrue : ASIOFalse;
    info->channelGroup = 0;
    info->type = ASIOSTInt32LSB;
    copyText(info->name, sizeof info->name, kChannelNames[info->channel]);
    return ASE_OK;
}

ASIOError DriverCore::controlPanel() {
    if (!device_.isConnected()) return ASE_NotPresent;
    ASIOConfigDialog* dialog = nullptr;
    {
        // One dialog at a time: a second request (from another thread, or from a message the
        // modal loop dispatches) would lose track of the first dialog.
        std::lock_guard guard(dialogLock_);
        if (dialog_) return kDialogAlreadyOpen;
        dialogOpen_.store(true);
        dialog = dialog_ = new ASIOConfigDialog(&device_);
    }
    const bool shown = dialog->run();
    {
        std::lock_guard guard(dialogLock_);
        dialog_ = nullptr;
        delete dialog;
    }
    // A change made in the dialog that the streaming thread has not passed on yet is announced
    // now, still as made while the dialog was open. Should that fail, the streaming thread (or
    // the next run's) asks again.
    if (!handleDeviceNotification()) SetEvent(notificationEvent_);
    dialogOpen_.store(false);
    return shown ? ASE_OK : kDialogCannotOpen;
}

ASIOConfigDialog* DriverCore::openDialog() {
    std::lock_guard guard(dialogLock_);
    return dialog_;
}

ASIOError DriverCore::future(LONG selector, void*) const {
    return selector == kAsioCanTimeInfo ? ASE_SUCCESS : ASE_NotPresent;
}

// ---- Buffers -------------------------------------------------------------------------------------

bool DriverCore::allocateSharedBuffer(ULONG bufferSize) {
    const std::uint64_t bytes = AudioInterfaceDevice::ringSize(kDriverChannels, kDriverChannels, bufferSize);
    if (bytes == 0 || bytes > UINT32_MAX) return false;
    void* memory = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory) return false;
    ring_ = static_cast<SharedBufferHeader*>(memory);
    ringBytes_ = static_cast<ULONG>(bytes);
    bufferSize_ = bufferSize;
    ring_->totalSize = ringBytes_;
    ring_->bufferSize = bufferSize;
    ring_->numInputs = kDriverChannels;
    ring_->numOutputs = kDriverChannels;
    return true;
}

void DriverCore::freeSharedBuffer() {
    if (ring_) VirtualFree(ring_, 0, MEM_RELEASE);
    ring_ = nullptr;
    ringBytes_ = 0;
    bufferSize_ = 0;
    inputMask_ = outputMask_ = 0;
}

bool DriverCore::assignInputChannel(ASIOBufferInfo& info) {
    if (info.channelNum < 0 || info.channelNum >= static_cast<LONG>(kDriverChannels)) return false;
    const ULONG channel = static_cast<ULONG>(info.channelNum);
    inputMask_ |= 1u << channel;
    ring_->inputMask = inputMask_;
    info.buffers[0] = hostBuffers_.input(channel, 0);
    info.buffers[1] = hostBuffers_.input(channel, 1);
    return true;
}

bool DriverCore::assignOutputChannel(ASIOBufferInfo& info) {
    if (info.channelNum < 0 || info.channelNum >= static_cast<LONG>(kDriverChannels)) return false;
    const ULONG channel = static_cast<ULONG>(info.channelNum);
    outputMask_ |= 1u << channel;
    ring_->outputMask = outputMask_;
    info.buffers[0] = hostBuffers_.output(channel, 0);
    info.buffers[1] = hostBuffers_.output(channel, 1);
    return true;
}

ASIOError DriverCore::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks) {
    if (!initialized_.load() || started_.load()) return ASE_NotPresent;
    const LatencyInfo latency = device_.latencyInfo();
    if (bufferSize <= 0 || static_cast<ULONG>(bufferSize) != latency.bufferSize || !callbacks)
        return ASE_InvalidParameter;
    if (numChannels < 0 || (numChannels > 0 && !bufferInfos)) return ASE_InvalidParameter;
    const ULONG size = static_cast<ULONG>(bufferSize);

    if (ring_ && bufferSize_ == size && hostBuffers_.bufferSize() == size) {
        // Same shape: start over in the same memory (masks, counters and slots cleared).
        std::memset(reinterpret_cast<char*>(ring_) + offsetof(SharedBufferHeader, inputMask), 0,
                    ringBytes_ - offsetof(SharedBufferHeader, inputMask));
        inputMask_ = outputMask_ = 0;
    } else {
        freeSharedBuffer();
        hostBuffers_.free();
        if (!allocateSharedBuffer(size) || !hostBuffers_.allocate(size)) return ASE_NoMemory;
    }

    for (LONG i = 0; i < numChannels; ++i) {
        ASIOBufferInfo& info = bufferInfos[i];
        if (!(info.isInput ? assignInputChannel(info) : assignOutputChannel(info)))
            return ASE_InvalidParameter;
    }

    callbacks_ = *callbacks;
    haveCallbacks_.store(true);
    buffersCreated_.store(true);
    askHostSupport();
    return ASE_OK;
}

void DriverCore::askHostSupport() {
    engineVersion_ =
        hostMessage(kAsioSelectorSupported, kAsioEngineVersion) ? hostMessage(kAsioEngineVersion, 0) : -1;
    hostSupport_ = 0;
    if (hostMessage(kAsioSupportsTimeInfo, 0)) hostSupport_ |= kSupportsTimeInfo;
    {
        // The sample position is kept for every host, so getSamplePosition also serves hosts
        // that take it in their bufferSwitch instead of the time information.
        std::lock_guard guard(timeLock_);
        timeInfo_ = ASIOTime{};
        timeInfo_.timeInfo.speed = 1.0;
        timeInfo_.timeInfo.sampleRate = device_.latencyInfo().sampleRate;
        timeInfo_.timeInfo.flags = kTimeInfoFlags;
    }
    const struct {
        LONG selector;
        ULONG bit;
    } questions[] = {{kAsioResetRequest, kSupportsResetRequest},
                     {kAsioBufferSizeChange, kSupportsBufferSizeChange},
                     {kAsioResyncRequest, kSupportsResyncRequest},
                     {kAsioLatenciesChanged, kSupportsLatenciesChanged}};
    for (const auto& question : questions)
        if (hostMessage(kAsioSelectorSupported, question.selector)) hostSupport_ |= question.bit;
}

ASIOError DriverCore::disposeBuffers() {
    stop();
    joinRetiredRuns();
    freeSharedBuffer();
    hostBuffers_.free();
    buffersCreated_.store(false);
    return ASE_OK;
}

// ---- Start and stop ------------------------------------------------------------------------------

ASIOError DriverCore::start() {
    if (started_.load()) return ASE_OK;
    if (!buffersCreated_.load() || !haveCallbacks_.load()) return ASE_NotPresent;
    joinRetiredRuns();
    timerPeriodRaised_ = timeBeginPeriod(kTimerPeriodMs) == TIMERR_NOERROR;

    // No thread of this driver waits on it now: the last stop's signal goes before the new run.
    ResetEvent(stopEvent_);
    run_ = std::make_unique<StreamingRun>();
    run_->driver = this;
    run_->thread =
        CreateThread(nullptr, 0, &DriverCore::streamingThreadEntry, run_.get(), 0, &run_->threadId);
    const bool ready = run_->thread && WaitForSingleObject(threadReadyEvent_, INFINITE) == WAIT_OBJECT_0;
    if (ready && device_.mapClientBuffer(ring_)) {
        started_.store(true);
        return ASE_OK;
    }
    // A busy or failed driver is no missing device: the host keeps its set-up and shows the text,
    // where ASE_NoMemory would have it give up on buffers that were never the matter.
    const bool told = ready && noteRefusal();
    if (run_->thread)
        endStreamingRun();
    else
        run_.reset();
    if (timerPeriodRaised_) timeEndPeriod(kTimerPeriodMs);
    timerPeriodRaised_ = false;
    return told ? ASE_HWMalfunction : ASE_NotPresent;
}

ASIOError DriverCore::stop() {
    if (!started_.load()) return ASE_OK;
    bool idle = false;
    if (!stopping_.compare_exchange_strong(idle, true)) return ASE_OK;
    device_.unmapClientBuffer();
    endStreamingRun();
    started_.store(false);
    if (timerPeriodRaised_) timeEndPeriod(kTimerPeriodMs);
    timerPeriodRaised_ = false;
    stopping_.store(false);
    return ASE_OK;
}

void DriverCore::endStreamingRun() {
    std::unique_ptr<StreamingRun> run = std::move(run_);
    if (!run) return;
    run->stopRequested.store(true);
    if (run->threadId == GetCurrentThreadId()) {
        // Called from inside a host callback on the streaming thread: it leaves its loop when
        // the callback returns; a thread cannot wait for itself.
        run->stoppedOnItsThread = true;
        // A notification this run still owed the host is asked for by the next run.
        if (run->notificationOwed) SetEvent(notificationEvent_);
        std::lock_guard guard(retiredLock_);
        retired_.push_back(std::move(run));
        return;
    }
    SetEvent(stopEvent_);
    WaitForSingleObject(run->thread, INFINITE);
    CloseHandle(run->thread);
}

void DriverCore::joinRetiredRuns() {
    std::vector<std::unique_ptr<StreamingRun>> finished;
    {
        std::lock_guard guard(retiredLock_);
        const DWORD self = GetCurrentThreadId();
        for (auto it = retired_.begin(); it != retired_.end();) {
            if ((*it)->threadId != self) {
                finished.push_back(std::move(*it));
                it = retired_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& run : finished) {
        WaitForSingleObject(run->thread, INFINITE);
        CloseHandle(run->thread);
    }
}
