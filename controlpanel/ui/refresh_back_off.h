// Periodic refreshes that wait on the device itself (USB vendor requests, each waiting up to the
// request time-out) must not freeze the panel when the device stops answering. After a request
// times out, the periodic refresh skips polls, twice as many after each further time-out up to a
// limit, and tries again; the first answer brings it back to every poll. A refresh that meets a
// time-out stops sending, so one refresh costs at most one time-out.
#pragma once

#include <chrono>
#include <cstdint>

class RefreshBackOff {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFirstSkip = 2;
    static constexpr int kLongestSkip = 16;

    // `timeout` is the device request's time-out: a failed request that took (nearly) that long
    // found no answer; a quick failure is the device's answer.
    explicit RefreshBackOff(std::chrono::milliseconds timeout);

    // Once per periodic refresh: whether this one may talk to the device.
    bool due();

    // Runs one request (a callable returning its success) unless this refresh already met a
    // time-out; gives its result, false when it was not sent.
    template <class Request>
    bool ask(Request&& request) {
        if (silentInThisRefresh_) return false;
        const Clock::time_point start = Clock::now();
        const bool ok = request();
        record(ok, Clock::now() - start);
        return ok;
    }
    // Starts a refresh: its requests are sent again.
    void beginRefresh() { silentInThisRefresh_ = false; }
    // Whether the current refresh stopped at a time-out (its readings are incomplete).
    bool silentInThisRefresh() const { return silentInThisRefresh_; }

    void record(bool ok, Clock::duration took);

    bool backingOff() const { return skip_ > 0; }
    int skippedPolls() const { return skipped_; }

private:
    std::chrono::milliseconds noAnswerAfter_;
    int skip_ = 0;     // polls to skip after each time-out; 0 while the device answers
    int pending_ = 0;  // polls still to skip
    int skipped_ = 0;  // polls skipped since the last answer
    bool silentInThisRefresh_ = false;
};
