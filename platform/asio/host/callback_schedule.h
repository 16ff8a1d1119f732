// The stream's callbacks against the device's schedule, as the report counts them: how many the
// host should have had, how late the latest one came, and how often the driver restarted the stream
// by itself. The driver's restart after a halt (its recovery from a streaming error) shows as a
// resync request whose callback carries the position right after the previous one: the device's
// periods started again, and no period was passed over. Its clock starts again there, and so does
// the schedule: the halt is no lateness of the callbacks after it.
#pragma once

#include <atomic>
#include <cstdint>

class CallbackSchedule {
public:
    // A start of the stream by the host, with periods of `bufferSize` samples at `rate`; the host's
    // thread, while the driver is stopped.
    void start(std::int64_t bufferSize, double rate);
    // The driver asked the host to resynchronise: the next callback tells why. Any thread.
    void resyncRequested() { resyncPending_.store(true); }
    // A callback at `atNs`, carrying the device's sample position (-1 when the driver gives none);
    // the streaming thread.
    void callback(std::int64_t atNs, std::int64_t samplePosition);
    // The host stops the stream at `atNs` (its decision to stop: the driver's stop takes its own
    // time); the host's thread.
    void stop(std::int64_t atNs);

    std::uint64_t callbacks() const { return callbacks_; }
    // The periods from each start's first callback to its stop, each at that start's period, plus
    // those first ones. What came before a first callback the device had not yet clocked to the host.
    std::uint64_t expectedCallbacks() const;
    // The latest callback against its place on the schedule: a period each after a start or
    // restart, by the sample position where the driver gives one, else by count (a lost period then
    // leaves every later callback one period behind, which a gap between two callbacks would not
    // show). The schedule lies where no callback since the start or restart came before its place:
    // a late first callback is late itself, and makes none of the later ones early.
    double worstLatenessNs() const { return worstLatenessNs_; }
    double meanIntervalNs() const;
    double worstIntervalNs() const { return static_cast<double>(worstIntervalNs_); }
    int driverRestarts() const { return driverRestarts_; }

private:
    std::atomic<bool> resyncPending_{false};
    double periodNs_ = 0;
    std::int64_t bufferSize_ = 0;
    // Since the host's start: the callbacks, the first one's time and the latest one's.
    std::uint64_t callbacksInRun_ = 0;
    std::int64_t runFirstNs_ = 0;
    std::int64_t lastNs_ = 0;
    std::int64_t lastPosition_ = -1;
    // Since the latest start or restart: where the schedule begins.
    std::int64_t baseNs_ = 0;
    std::int64_t basePosition_ = -1;
    std::uint64_t callbacksSinceBase_ = 0;
    // The earliest and the latest callback since then against a schedule through the first one.
    double earliestNs_ = 0;
    double latestNs_ = 0;

    std::uint64_t callbacks_ = 0;
    double expectedPeriods_ = 0;
    std::uint64_t runsWithCallbacks_ = 0;
    std::int64_t intervalSumNs_ = 0;
    std::uint64_t intervals_ = 0;
    std::int64_t worstIntervalNs_ = 0;
    double worstLatenessNs_ = 0;
    int driverRestarts_ = 0;
};
