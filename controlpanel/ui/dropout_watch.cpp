/*
 * Turns driver counters and latency results into diagnostic states and info bar messages.
 * DropoutWatch keeps one baseline and a history of per-poll increments for each counter, and
 * observe moves the baselines forward after every poll. detect reads those histories to change a
 * state that the caller holds, and diagnosticMessage maps a state to a level and a message id.
 */
#include "dropout_watch.h"

#include "info_messages.h"

InfoMessage diagnosticMessage(int state, std::uint32_t usbBufferMs) {
    // A buffer of 4 ms counts as long, so the advice calls the computer unsuitable; at 1 to 3 ms
    // the advice is to raise the buffer.
    const bool longBuffer = usbBufferMs > 3;
    switch (state) {
        case kLatencyWithinBuffer:
            return {kLevelOk, kInfoNoProblems};
        case kUnderrunDropouts:
        case kUsbIoDropouts:
            return {kLevelError, longBuffer ? kInfoDropoutsUnsuitable : kInfoDropoutsRaiseBuffer};
        case kUsbDataErrors:
            return {kLevelError, kInfoUsbDataErrors};
        case kLatencyBeyondBuffer:
            return {kLevelError, longBuffer ? kInfoLatencyUnsuitable : kInfoLatencyRaiseBuffer};
        // kNothingToReport and any unknown state fall back to the connected message.
        default:
            return {kLevelOk, kInfoConnected};
    }
}

int latencyState(std::int64_t overallMaxMicroseconds, std::uint32_t usbBufferMs) {
    // Example: a 2 ms buffer gives a 2000 µs limit, so a maximum of 2000 stays within it and 2001
    // is beyond. Widening to 64 bits before the multiply keeps the product from overflowing.
    return overallMaxMicroseconds > static_cast<std::int64_t>(usbBufferMs) * 1000 ? kLatencyBeyondBuffer
                                                                                  : kLatencyWithinBuffer;
}

std::array<std::uint32_t, 3> DropoutWatch::countersOf(const DeviceStatus& status) {
    // The order matches eCounter. USB errors from input and output are summed into one counter.
    return {status.outputUnderruns, status.inputUsbErrors + status.outputUsbErrors, status.inputDataErrors};
}

void DropoutWatch::takeBaselines(const DeviceStatus& status) {
    baselines_ = countersOf(status);
}

void DropoutWatch::observe(const DeviceStatus& status) {
    const auto now = countersOf(status);
    for (std::size_t i = 0; i < now.size(); ++i) {
        // Example: baseline 50 and a new value of 3 record 0, and the baseline then moves to 3.
        const std::uint32_t increment = now[i] >= baselines_[i] ? now[i] - baselines_[i] : 0;
        auto& history = histories_[i];
        // Only the last kPolls increments are kept.
        if (history.size() == kPolls) history.pop_front();
        history.push_back(increment);
    }
    baselines_ = now;
}

void DropoutWatch::reset(eCounter counter) {
    // With a baseline of 0, the next observe counts the counter's whole value as one increment.
    baselines_[counter] = 0;
    histories_[counter].clear();
}

bool DropoutWatch::alarmed(eCounter counter) const {
    const auto& history = histories_[counter];
    std::uint32_t sum = 0;
    for (std::uint32_t increment : history) sum += increment;
    // Example: increments 3, 4 and 4 sum to 11 and raise the alarm; a sum of exactly 10 does not.
    return !history.empty() && sum > kAlarmAbove;
}

bool DropoutWatch::detect(int& state) const {
    const struct {
        eCounter counter;
        int raises;
    } alarms[] = {{kUnderruns, kUnderrunDropouts}, {kUsbIo, kUsbIoDropouts}, {kDataErrors, kUsbDataErrors}};
    for (const auto& alarm : alarms) {
        if (!alarmed(alarm.counter)) continue;
        // A raised alarm stands until its reset.
        if (state > kLatencyWithinBuffer) return false;
        state = alarm.raises;
        return true;
    }
    return false;
}
