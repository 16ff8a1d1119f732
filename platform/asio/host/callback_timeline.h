// The host's own streaming thread, period by period: when each callback came, which period of the
// device it carried, on which processor it ran and how long it had waited for one. From these,
// after the stream, how late the thread woke for each period: against the device's schedule (a
// period every bufferSize / rate), measured from the most punctual callback of the second after
// it, so that a stall of this thread shows whatever the probes on other threads saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CallbackTimeline {
public:
    struct Callback {
        std::int64_t atNs = 0;    // CLOCK_MONOTONIC
        std::int64_t period = 0;  // the device's period number (from the sample position)
        std::int32_t run = 0;     // which start of the stream (a reset starts the next)
        std::int32_t cpu = -1;    // where the callback ran
        // Since the previous callback: the time the thread ran (a processor taken away from it
        // meanwhile counts too) and the time it waited, runnable, for a processor; -1: unknown.
        std::int64_t ranNs = -1;
        std::int64_t waitedNs = -1;
        std::int64_t latenessNs = 0;
        std::int64_t passedOver = 0;  // periods of the run without a callback just before this one
    };

    // The driver completes the device's input in requests of this length (its USB buffer), so a
    // period's callback can come up to that much after its place on the schedule without any
    // stall: lateness is counted beyond it.
    void setCompletionGridNs(std::int64_t gridNs) { gridNs_ = gridNs; }
    std::int64_t completionGridNs() const { return gridNs_; }
    // Room for `callbacks` records, so that recording never allocates on the streaming thread.
    void reserve(std::size_t callbacks);
    // A (re)start of the stream with periods of `periodNs`; the host's thread, before the start.
    void startRun(double periodNs);
    // One callback, on the streaming thread: the device's sample position it carries (-1 when the
    // driver gives none: the callbacks are then counted).
    void record(std::int64_t samplePosition, std::int64_t bufferSize);
    // The same at a given time (CLOCK_MONOTONIC, ns): for tests on a clock of their own, which may
    // also give the time the thread waited for a processor since the previous callback.
    static constexpr std::int64_t kWaitFromScheduler = -2;
    void recordAt(std::int64_t atNs, std::int64_t samplePosition, std::int64_t bufferSize,
                  std::int64_t waitedNs = kWaitFromScheduler);
    // After the stream: each callback's lateness against its run's schedule. The first callback
    // after periods the thread passed over (the driver played them in its place) is as late as
    // the thread waited for a processor meanwhile, if that is more: no callback of those periods
    // was there to be late.
    void finish();

    const std::vector<Callback>& callbacks() const { return callbacks_; }
    // The latest callback of all, and the number over `thresholdNs` late; null without callbacks.
    const Callback* latest() const;
    std::size_t lateCount(std::int64_t thresholdNs) const;
    // The latest callback among those of run `run` numbered first..last within it (clamped).
    const Callback* latestAmong(std::int32_t run, std::int64_t first, std::int64_t last) const;
    // Seconds from the stream's first callback.
    double secondsAt(const Callback& callback) const;
    // One line per callback: wall-clock time (s), run, period, CPU, lateness, run and wait (us).
    bool write(const std::string& path) const;

private:
    std::vector<Callback> callbacks_;
    std::int64_t gridNs_ = 0;
    std::vector<std::size_t> runStarts_;  // index of each run's first callback
    std::vector<double> runPeriodsNs_;
    std::int32_t run_ = -1;
    std::int64_t countInRun_ = 0;
    // The streaming thread's scheduler statistics, opened by the thread itself.
    int schedstat_ = -1;
    long schedstatThread_ = 0;
    std::int64_t lastRanNs_ = -1;
    std::int64_t lastWaitNs_ = -1;
};
