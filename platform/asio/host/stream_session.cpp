#include "stream_session.h"

#include <algorithm>
#include <chrono>

namespace {

// ASIO callbacks carry no context: one session streams at a time.
StreamSession* activeSession = nullptr;

std::int64_t nowNs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::int64_t>(static_cast<double>(counter.QuadPart) * 1e9 /
                                     static_cast<double>(frequency.QuadPart));
}

}  // namespace

StreamSession::StreamSession(IASIO* driver, const OutputSource& source, const StreamOptions& options)
    : driver_(driver),
      source_(source),
      options_(options),
      callbacks_{&StreamSession::onBufferSwitch, &StreamSession::onSampleRateDidChange,
                 &StreamSession::onAsioMessage, &StreamSession::onBufferSwitchTimeInfo},
      requestEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    activeSession = this;
    timeline_.setCompletionGridNs(options.completionGridNs);
}

StreamSession::~StreamSession() {
    activeSession = nullptr;
    if (requestEvent_) CloseHandle(requestEvent_);
}

void StreamSession::onBufferSwitch(LONG half, ASIOBool) {
    if (activeSession) activeSession->process(half, -1);
}

ASIOTime* StreamSession::onBufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool) {
    std::int64_t position = -1;
    if (time && (time->timeInfo.flags & kSamplePositionValid))
        position = static_cast<std::int64_t>((std::uint64_t(time->timeInfo.samplePosition.hi) << 32) |
                                             time->timeInfo.samplePosition.lo);
    if (activeSession) activeSession->process(half, position);
    return nullptr;
}

void StreamSession::onSampleRateDidChange(ASIOSampleRate rate) {
    if (activeSession) activeSession->rates_.push_back(rate);
}

LONG StreamSession::onAsioMessage(LONG selector, LONG value, void*, double*) {
    StreamSession* session = activeSession;
    if (!session) return 0;
    switch (selector) {
        case kAsioSelectorSupported:
            switch (value) {
                case kAsioEngineVersion:
                case kAsioResetRequest:
                case kAsioBufferSizeChange:
                case kAsioResyncRequest:
                case kAsioLatenciesChanged:
                case kAsioSupportsTimeInfo:
                    return 1;
                default:
                    return 0;
            }
        case kAsioEngineVersion:
            return 2;
        case kAsioSupportsTimeInfo:
            return session->options_.timeInfo ? 1 : 0;
        case kAsioResetRequest:
            ++session->resetRequests_;
            break;
        case kAsioBufferSizeChange:
            // The new size may come with it; a host re-creates its buffers either way.
            ++session->bufferSizeChanges_;
            break;
        case kAsioResyncRequest:
            ++session->resyncRequests_;
            session->schedule_.resyncRequested();
            return 1;
        case kAsioLatenciesChanged:
            ++session->latencyChanges_;
            return 1;
        default:
            return 0;
    }
    // Never from inside the driver's callback: the host's own thread does the cycle.
    session->resetWanted_.store(true);
    SetEvent(session->requestEvent_);
    return 1;
}

void StreamSession::process(LONG half, std::int64_t samplePosition) {
    timeline_.record(samplePosition, report_.bufferSize);
    schedule_.callback(nowNs(), samplePosition);
    const auto size = static_cast<std::uint32_t>(report_.bufferSize);
    for (int c = 0; c < kLoopbackChannels; ++c) {
        const auto* input = static_cast<const std::int32_t*>(infos_[c].buffers[half]);
        loopback_.check(c, input, size);
        auto* output = static_cast<std::int32_t*>(infos_[kLoopbackChannels + c].buffers[half]);
        for (std::uint32_t f = 0; f < size; ++f) output[f] = source_.sample(c, position_ + f, report_.rate);
    }
    if (options_.record && recording_.size() + size * kLoopbackChannels <= recording_.capacity()) {
        for (std::uint32_t f = 0; f < size; ++f)
            for (int c = 0; c < kLoopbackChannels; ++c)
                recording_.push_back(static_cast<const std::int32_t*>(infos_[c].buffers[half])[f]);
    }
    position_ += size;
}

bool StreamSession::createAndStart() {
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (driver_->getBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK) {
        report_.error = "getBufferSize failed";
        return false;
    }
    ASIOSampleRate rate = 0;
    if (driver_->getSampleRate(&rate) != ASE_OK) {
        report_.error = "getSampleRate failed";
        return false;
    }
    report_.rate = rate;
    report_.bufferSize = preferred;
    for (int c = 0; c < kLoopbackChannels; ++c) {
        infos_[c] = {ASIOTrue, c, {nullptr, nullptr}};
        infos_[kLoopbackChannels + c] = {ASIOFalse, c, {nullptr, nullptr}};
    }
    if (ASIOError e = driver_->createBuffers(infos_, 2 * kLoopbackChannels, preferred, &callbacks_);
        e != ASE_OK) {
        report_.error = "createBuffers failed with " + std::to_string(e);
        return false;
    }
    driver_->getLatencies(&report_.inputLatency, &report_.outputLatency);
    position_ = 0;
    schedule_.start(preferred, rate);
    loopback_.restart();
    // Room for every period of the stream and some time to spare (the driver is stopped: the
    // streaming thread never sees the records move).
    timeline_.reserve(static_cast<std::size_t>(std::min(2e6, (options_.seconds + 10) * rate / preferred)));
    timeline_.startRun(1e9 * preferred / rate);
    if (ASIOError e = driver_->start(); e != ASE_OK) {
        report_.error = "start failed with " + std::to_string(e);
        driver_->disposeBuffers();
        return false;
    }
    return true;
}

void StreamSession::stopAndDispose() {
    // The clock of the run is read at the decision to stop: the driver's stop takes its own time.
    const std::int64_t stoppedAt = nowNs();
    driver_->stop();
    schedule_.stop(stoppedAt);
    driver_->disposeBuffers();
}

StreamReport StreamSession::run() {
    if (options_.record) {
        ASIOSampleRate rate = 48000;
        driver_->getSampleRate(&rate);
        recording_.reserve(static_cast<std::size_t>(options_.seconds * rate) * kLoopbackChannels);
    }

    if (!createAndStart()) return report_;
    report_.started = true;
    if (options_.whileStreaming) options_.whileStreaming();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Like a host's main thread, this one dispatches window messages while it waits: the
        // driver hears of devices arriving and leaving through its windows on this thread.
        const auto wait =
            options_.poll ? std::min<long long>(left.count(), options_.pollMilliseconds) : left.count();
        if (MsgWaitForMultipleObjects(1, &requestEvent_, FALSE, static_cast<DWORD>(wait), QS_ALLINPUT) ==
            WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (options_.poll) options_.poll();
        if (resetWanted_.exchange(false)) {
            stopAndDispose();
            ++report_.resets;
            if (!createAndStart()) {
                report_.started = false;
                break;
            }
        }
    }
    if (report_.started) stopAndDispose();
    timeline_.finish();

    report_.resetRequests = resetRequests_.load();
    report_.bufferSizeChanges = bufferSizeChanges_.load();
    report_.resyncRequests = resyncRequests_.load();
    report_.latencyChanges = latencyChanges_.load();
    report_.rateChanges = rates_;
    if (report_.rate > 0 && report_.bufferSize > 0)
        report_.periodMicroseconds = 1e6 * report_.bufferSize / report_.rate;
    report_.callbacks = schedule_.callbacks();
    report_.expectedCallbacks = schedule_.expectedCallbacks();
    report_.meanIntervalMicroseconds = schedule_.meanIntervalNs() / 1000;
    report_.worstIntervalMicroseconds = schedule_.worstIntervalNs() / 1000;
    report_.worstLatenessMicroseconds = std::max(0.0, schedule_.worstLatenessNs() / 1000);
    report_.driverRestarts = schedule_.driverRestarts();
    return report_;
}
