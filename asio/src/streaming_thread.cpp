// The streaming thread of a started driver: it waits for the kernel driver's period and
// notification events, moves every completed period between the shared ring and the host's
// double buffers around the host's buffer-switch callback, and hands setting changes on.
#include "driver_core.h"

#include "mmcss.h"

#include <win32/mmsystem.h>
#include <win32/windows.h>

#include <atomic>
#include <iterator>

namespace {

// How soon a notification that could not be passed on is asked for again.
constexpr DWORD kNotificationRetryMs = 100;

// Two codes for one client become one, as the kernel driver merges them: different changes make
// a format change.
std::uint32_t mergeNotifications(std::uint32_t earlier, std::uint32_t later) {
    if (earlier == AUDIO_NOTIFY_NONE || earlier == later) return later;
    if (later == AUDIO_NOTIFY_NONE) return earlier;
    return AUDIO_NOTIFY_FORMAT_CHANGED;
}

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
    const HANDLE events[] = {periodEvent_, notificationEvent_, stopEvent_};
    HANDLE task = Mmcss::joinProAudio();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    samplesPlayed_ = 0;
    lastPeriod_ = 1;
    hostSwitched_ = false;
    ResetEvent(periodEvent_);
    SetEvent(threadReadyEvent_);

    for (;;) {
        // The kernel driver sets the notification event once for a code: one that could not be
        // passed on is asked for again after a while.
        const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(std::size(events)), events, FALSE,
                                                  run.notificationOwed ? kNotificationRetryMs : INFINITE);
        if (run.stopRequested.load()) {
            // A notification this wake took is passed on below.
            if (woke == WAIT_OBJECT_0 + 1) run.notificationOwed = true;
            break;
        }
        if (woke == WAIT_OBJECT_0) {
            takeWaitingPeriods(run);
        } else if (woke == WAIT_OBJECT_0 + 1 || woke == WAIT_TIMEOUT) {
            run.notificationOwed = !handleDeviceNotification();
        } else {
            break;  // the events are gone: nothing will wake this thread again
        }
        // The host may have stopped the stream from inside a callback of this thread.
        if (run.stopRequested.load()) break;
    }
    // Stopped by another thread, which waits for this one: a notification that came meanwhile,
    // or one still owed, is passed on before the thread goes, as it would have been a moment
    // earlier. One that cannot be is left signalled for the next run. After a stop inside a
    // callback the driver may be gone, and such a stop leaves the events as they are.
    if (!run.stoppedOnItsThread && run.stopRequested.load()) {
        const bool notified = WaitForSingleObject(notificationEvent_, 0) == WAIT_OBJECT_0;
        if ((notified || run.notificationOwed) && !handleDeviceNotification()) SetEvent(notificationEvent_);
    }
    Mmcss::revert(task);
}

void DriverCore::takeWaitingPeriods(const StreamingRun& run) {
    const std::uint32_t slots = sharedBufferPeriodSlots(bufferSize_);
    auto delivered = counter(ring_->outputPeriods);
    while (!run.stopRequested.load()) {
        std::uint32_t output = delivered.load(std::memory_order_acquire);
        const std::uint32_t input = counter(ring_->inputPeriods).load(std::memory_order_acquire);
        const auto waiting = static_cast<std::int32_t>(input - output);
        if (waiting <= 0) break;
        if (static_cast<std::uint32_t>(waiting) > slots) {
            // The kernel driver has reused the slots of the oldest periods (this thread was held
            // up longer than the ring lasts, or the counter ran away): those periods are gone and
            // are passed over as delivered; the position still counts them.
            delivered.compare_exchange_strong(output, input - slots, std::memory_order_acq_rel);
            continue;
        }
        if (!processPeriod(run, output + 1)) break;
        // While the host was late the kernel driver may have taken this period in its place and
        // counted it already; counting it again would set every later period a slot ahead of its
        // place in the output and lengthen the round trip for good.
        delivered.compare_exchange_strong(output, output + 1, std::memory_order_acq_rel);
    }
}

bool DriverCore::processPeriod(const StreamingRun& run, ULONG period) {
    // Periods this thread never saw (taken by the kernel driver when the host was late, or lost
    // to the ring) were still clocked by the device: the position counts them, so that it stays
    // on the device's timeline, and a host that can is told to resynchronise. Counters that went
    // back mean the kernel driver restarted the stream.
    const auto step = static_cast<std::int32_t>(period - lastPeriod_);
    lastPeriod_ = period;
    // A period completed before start has marked the driver started is passed over (the caller
    // still counts it as delivered).
    if (!started_.load() || !haveCallbacks_.load()) return true;
    // The position starts at the host's first buffer switch: periods the kernel driver took
    // before it, while the stream was still starting, are not the host's to count.
    if (step != 1 && hostSwitched_) {
        if (step > 1) samplesPlayed_ += ULONGLONG(step - 1) * bufferSize_;
        if (hostSupport_ & kSupportsResyncRequest) hostMessage(kAsioResyncRequest, 0);
        if (run.stopRequested.load()) return false;
    }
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
    hostSwitched_ = true;
    // A host that stopped (and perhaps disposed) inside its callback owns the buffers again.
    if (run.stopRequested.load()) return false;
    copyOutputs(ring_, hostBuffers_, outputMask_, half, period);
    samplesPlayed_ += bufferSize_;
    return true;
}

void DriverCore::keepNotification(std::uint32_t code) {
    std::uint32_t kept = keptNotification_.load();
    while (!keptNotification_.compare_exchange_weak(kept, mergeNotifications(kept, code))) {
    }
}

bool DriverCore::handleDeviceNotification() {
    if (!haveCallbacks_.load()) return true;
    // A change made in the settings dialog counts as made while it was open even when the dialog
    // closes between reading the code and announcing it: the flag is looked at on both sides.
    const bool openBeforeReading = dialogOpen_.load();
    std::uint32_t fresh = AUDIO_NOTIFY_NONE;
    const bool read = device_.readNotification(fresh);
    if (!read) fresh = AUDIO_NOTIFY_NONE;
    const std::uint32_t code = mergeNotifications(keptNotification_.exchange(AUDIO_NOTIFY_NONE), fresh);
    if (code == AUDIO_NOTIFY_NONE) return read;
    // The host is told the settings the change brought, never those cached before it: while they
    // cannot be read the code is kept.
    if (!device_.refreshLatencyInfo()) {
        keepNotification(code);
        return false;
    }
    const bool dialogOpen = openBeforeReading || dialogOpen_.load();
    device_.refreshBufferConfig();
    const LatencyInfo latency = device_.latencyInfo();
    if ((code & AUDIO_NOTIFY_SAMPLE_RATE_BIT) && callbacks_.sampleRateDidChange)
        callbacks_.sampleRateDidChange(latency.sampleRate);
    if (!(code & AUDIO_NOTIFY_BUFFER_SIZE_BIT)) return read;
    // While the settings dialog is open the host is asked to adapt its buffer size rather than
    // to reset, if it can.
    const bool canReset = hostSupport_ & kSupportsResetRequest;
    const bool canResize = hostSupport_ & kSupportsBufferSizeChange;
    if (!dialogOpen && canReset)
        hostMessage(kAsioResetRequest, 0);
    else if (canResize)
        hostMessage(kAsioBufferSizeChange, static_cast<LONG>(latency.bufferSize));
    else if (canReset)
        hostMessage(kAsioResetRequest, 0);
    return read;
}
