#include "refresh_back_off.h"

#include <algorithm>

RefreshBackOff::RefreshBackOff(std::chrono::milliseconds timeout)
    // Timers are coarse; a failure within the last tenth of the time-out is one.
    : noAnswerAfter_(timeout - timeout / 10) {}

bool RefreshBackOff::due() {
    if (pending_ > 0) {
        --pending_;
        ++skipped_;
        return false;
    }
    return true;
}

void RefreshBackOff::record(bool ok, Clock::duration took) {
    if (ok || took < noAnswerAfter_) {
        // Any answer, even a refusal, shows the device is there.
        skip_ = 0;
        pending_ = 0;
        skipped_ = 0;
        return;
    }
    silentInThisRefresh_ = true;
    skip_ = skip_ == 0 ? kFirstSkip : std::min(skip_ * 2, kLongestSkip);
    pending_ = skip_;
}
