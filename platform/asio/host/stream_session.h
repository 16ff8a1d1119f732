// One streaming run of an ASIO driver, as a host does it: buffers for all ten inputs and outputs,
// the driver's callbacks, and its requests. Reset and buffer-size requests are answered like a
// real host answers them: on the host's own thread (the one that calls run), with stop,
// disposeBuffers, createBuffers at the driver's current size and start. While it streams, that
// thread also dispatches window messages, as a host's main thread does.
#pragma once

#include "callback_schedule.h"
#include "callback_timeline.h"
#include "loopback_checker.h"
#include "output_source.h"

#include <asio/asio.h>

#include <win32/windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct StreamOptions {
    double seconds = 2.0;
    bool timeInfo = true;  // take bufferSwitchTimeInfo
    bool record = false;   // keep the inputs for a WAV file
    // The length of the driver's input requests (the device's USB buffer), 0 when unknown: the
    // callbacks' lateness is counted beyond it.
    std::int64_t completionGridNs = 0;
    // Runs once on the host's thread right after the stream started (a settings dialog, say);
    // the stream then runs `seconds` from its return, answering the requests that came meanwhile.
    std::function<void()> whileStreaming;
    // Called on the host's thread about every `pollMilliseconds` while the stream runs.
    std::function<void()> poll;
    int pollMilliseconds = 100;
};

struct StreamReport {
    bool started = false;
    std::string error;
    double rate = 0;
    LONG bufferSize = 0;
    std::uint64_t callbacks = 0;
    // The periods in the time from each run's first callback to its stop, at that run's period,
    // plus those first ones (CallbackSchedule).
    std::uint64_t expectedCallbacks = 0;
    double periodMicroseconds = 0;
    double meanIntervalMicroseconds = 0;
    double worstIntervalMicroseconds = 0;
    // How late the latest callback came against its place on the schedule (CallbackSchedule).
    double worstLatenessMicroseconds = 0;
    int resets = 0;          // the host's stop and start, answering a request
    int driverRestarts = 0;  // the driver's own, after a halt
    int resetRequests = 0;
    int bufferSizeChanges = 0;
    int resyncRequests = 0;
    int latencyChanges = 0;
    std::vector<double> rateChanges;
    LONG inputLatency = 0;
    LONG outputLatency = 0;
};

class StreamSession {
public:
    StreamSession(IASIO* driver, const OutputSource& source, const StreamOptions& options);
    ~StreamSession();
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    // Streams for the options' time; the driver must be initialised.
    StreamReport run();

    const LoopbackChecker& loopback() const { return loopback_; }
    // The streaming thread's callbacks, each with its lateness (complete once run returns).
    const CallbackTimeline& timeline() const { return timeline_; }
    // The inputs as recorded (interleaved, ten channels), when recording.
    const std::vector<std::int32_t>& recording() const { return recording_; }

private:
    static void onBufferSwitch(LONG half, ASIOBool direct);
    static ASIOTime* onBufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool direct);
    static void onSampleRateDidChange(ASIOSampleRate rate);
    static LONG onAsioMessage(LONG selector, LONG value, void* message, double* opt);

    bool createAndStart();
    void stopAndDispose();
    // One period; the device's sample position at its start, -1 when the driver gives none.
    void process(LONG half, std::int64_t samplePosition);

    IASIO* driver_;
    const OutputSource& source_;
    StreamOptions options_;
    StreamReport report_;
    ASIOCallbacks callbacks_;
    ASIOBufferInfo infos_[2 * kLoopbackChannels] = {};
    HANDLE requestEvent_;
    std::atomic<bool> resetWanted_{false};
    std::atomic<int> resetRequests_{0};
    std::atomic<int> bufferSizeChanges_{0};
    std::atomic<int> resyncRequests_{0};
    std::atomic<int> latencyChanges_{0};

    // Written by the driver's thread while the stream runs, read by the host's between runs.
    std::uint64_t position_ = 0;
    CallbackSchedule schedule_;
    LoopbackChecker loopback_;
    CallbackTimeline timeline_;
    std::vector<std::int32_t> recording_;
    std::vector<double> rates_;
};
