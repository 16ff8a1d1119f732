#include "callback_schedule.h"

#include <algorithm>

void CallbackSchedule::start(std::int64_t bufferSize, double rate) {
    bufferSize_ = bufferSize;
    periodNs_ = rate > 0 ? 1e9 * static_cast<double>(bufferSize) / rate : 0;
    callbacksInRun_ = 0;
    resyncPending_.store(false);
}

void CallbackSchedule::callback(std::int64_t atNs, std::int64_t samplePosition) {
    const bool resync = resyncPending_.exchange(false);
    if (callbacksInRun_ == 0) {
        runFirstNs_ = atNs;
    } else {
        const std::int64_t interval = atNs - lastNs_;
        intervalSumNs_ += interval;
        ++intervals_;
        worstIntervalNs_ = std::max(worstIntervalNs_, interval);
    }
    const bool positions = samplePosition >= 0 && lastPosition_ >= 0;
    const bool restarted = resync && positions && samplePosition == lastPosition_ + bufferSize_;
    if (restarted) ++driverRestarts_;
    // Without positions a resync cannot be told from periods passed over: the driver's periods went
    // their own way, and the schedule starts there.
    if (callbacksInRun_ == 0 || restarted || (resync && !positions)) {
        baseNs_ = atNs;
        basePosition_ = samplePosition;
        callbacksSinceBase_ = 0;
        earliestNs_ = latestNs_ = 0;
    }
    const bool byPosition = samplePosition >= 0 && basePosition_ >= 0 && bufferSize_ > 0;
    const double periods =
        byPosition ? static_cast<double>(samplePosition - basePosition_) / static_cast<double>(bufferSize_)
                   : static_cast<double>(callbacksSinceBase_);
    // Against the schedule through the first callback: the schedule itself lies at the earliest of
    // these, where no callback comes before its place.
    const double behind = static_cast<double>(atNs - baseNs_) - periods * periodNs_;
    earliestNs_ = std::min(earliestNs_, behind);
    latestNs_ = std::max(latestNs_, behind);
    worstLatenessNs_ = std::max(worstLatenessNs_, latestNs_ - earliestNs_);
    ++callbacksSinceBase_;
    ++callbacksInRun_;
    ++callbacks_;
    lastNs_ = atNs;
    lastPosition_ = samplePosition;
}

void CallbackSchedule::stop(std::int64_t atNs) {
    if (callbacksInRun_ && periodNs_ > 0) {
        expectedPeriods_ += static_cast<double>(atNs - runFirstNs_) / periodNs_;
        ++runsWithCallbacks_;
    }
    callbacksInRun_ = 0;
    lastPosition_ = -1;
}

std::uint64_t CallbackSchedule::expectedCallbacks() const {
    return runsWithCallbacks_ + static_cast<std::uint64_t>(expectedPeriods_);
}

double CallbackSchedule::meanIntervalNs() const {
    return intervals_ ? static_cast<double>(intervalSumNs_) / static_cast<double>(intervals_) : 0;
}
