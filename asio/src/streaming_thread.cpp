// The streaming thread of a started driver: it waits for the kernel driver's period and
// notification events, moves every completed period between the shared ring and the host's
// double buffers around the host's buffer-switch callback, and hands setting changes on.
#include "driver_core.h"

#include "mmcss.h"

#include <win32/mmsystem.h>
#include <win32/windows.h>

#include <atomic>

namespace {

// The ring's period counters are shared with the kernel driver; each side only ever increments
// its own (the kernel also the client's on an underrun), so they are read and written atomically.
std::atomic_ref<std::uint32_t> counter(std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(word);
}

}  // namespace

DWORD WINAPI DriverCore::streamingThreadEntry(LPVOID parameter) {
    auto* run = static_cast<StreamingRun*>(parameter);
    run->driver->streamingThread(*run);
    return 0;
}

void DriverCore::streamingThread(StreamingRun& run) {
    SetThreadDescription(GetCurrentThread(), u"ASIO");
    const HANDLE events[2] = {periodEvent_, notificationEvent_};
    HANDLE task = Mmcss::joinProAudio();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    samplesPlayed_ = 0;
    ResetEvent(periodEvent_);
    SetEvent(threadReadyEvent_);

    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (run.stopRequested.load()) break;
        if (woke == WAIT_OBJECT_0) {
            // Every period the kernel driver has completed since the last wake, oldest first. A
            // wake takes at most as many as the ring has slots, so a counter that runs away
            // cannot keep the thread from its events.
            for (ULONG n = 0; n < kSharedBufferPeriodSlots && !run.stopRequested.load(); ++n) {
                auto delivered = counter(ring_->outputPeriods);
                const std::uint32_t output = delivered.load(std::memory_order_acquire);
                const std::uint32_t input = counter(ring_->inputPeriods).load(std::memory_order_acquire);
                if (static_cast<std::int32_t>(input - output) <= 0) break;
                if (!processPeriod(run, output + 1)) break;
                delivered.fetch_add(1, std::memory_order_acq_rel);
            }
        } else if (woke == WAIT_OBJECT_0 + 1) {
            handleDeviceNotification();
        } else {
            break;  // the events are gone: nothing will wake this thread again
        }
        // The host may have stopped the stream from inside a callback of this thread.
        if (run.stopRequested.load()) break;
    }
    Mmcss::revert(task);
}

bool DriverCore::processPeriod(const StreamingRun& run, ULONG period) {
    // A period completed before start has marked the driver started is passed over (the caller
    // still counts it as delivered).
    if (!started_.load() || !haveCallbacks_.load()) return true;
    const int half = static_cast<int>(period % 2);
    {
        std::lock_guard guard(timeLock_);
        const ULONGLONG nanoseconds = ULONGLONG(timeGetTime()) * 1'000'000;
        timeInfo_.timeInfo.systemTime = {static_cast<ULONG>(nanoseconds >> 32),
                                         static_cast<ULONG>(nanoseconds)};
        timeInfo_.timeInfo.samplePosition = {static_cast<ULONG>(samplesPlayed_ >> 32),
                                             static_cast<ULONG>(samplesPlayed_)};
    }
    copyInputs(ring_, hostBuffers_, inputMask_, half, period);
    if (hostSupport_ & kSupportsTimeInfo) {
        if (callbacks_.bufferSwitchTimeInfo) callbacks_.bufferSwitchTimeInfo(&timeInfo_, half, ASIOTrue);
    } else if (callbacks_.bufferSwitch) {
        callbacks_.bufferSwitch(half, ASIOTrue);
    }
    // A host that stopped (and perhaps disposed) inside its callback owns the buffers again.
    if (run.stopRequested.load()) return false;
    copyOutputs(ring_, hostBuffers_, outputMask_, half, period);
    samplesPlayed_ += bufferSize_;
    return true;
}

void DriverCore::handleDeviceNotification() {
    if (!haveCallbacks_.load()) return;
    std::uint32_t code = 0;
    if (!device_.readNotification(code) || code == AUDIO_NOTIFY_NONE) return;
    device_.refreshLatencyInfo();
    device_.refreshBufferConfig();
    const LatencyInfo latency = device_.latencyInfo();
    if ((code & 1) && callbacks_.sampleRateDidChange) callbacks_.sampleRateDidChange(latency.sampleRate);
    if (!(code & 2)) return;
    // While the settings dialog is open the host is asked to adapt its buffer size rather than
    // to reset, if it can.
    const bool canReset = hostSupport_ & kSupportsResetRequest;
    const bool canResize = hostSupport_ & kSupportsBufferSizeChange;
    if (!dialogOpen_.load() && canReset)
        hostMessage(kAsioResetRequest, 0);
    else if (canResize)
        hostMessage(kAsioBufferSizeChange, static_cast<LONG>(latency.bufferSize));
    else if (canReset)
        hostMessage(kAsioResetRequest, 0);
}
