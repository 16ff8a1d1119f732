#include "device_frame_pattern.h"

#include <algorithm>

namespace {

constexpr LONG64 kPhasesPerFrame = 8000;  // microframes a second

}  // namespace

void DeviceFramePattern::reset(ULONG sampleRate) {
    rate_ = sampleRate;
    following_ = false;
    forget();
}

void DeviceFramePattern::forget() {
    low_ = 0;
    high_ = ULONG(kPhasesPerFrame - 1);
}

void DeviceFramePattern::catchUp(ULONG64 microframe) {
    if (following_ && microframe >= next_ && microframe - next_ <= kLongestGap) {
        for (; next_ < microframe; ++next_) guess();
    } else {
        forget();
    }
    following_ = true;
    next_ = microframe + 1;
}

void DeviceFramePattern::observe(ULONG64 microframe, ULONG frames) {
    catchUp(microframe);
    narrowAndStep(frames);
}

ULONG DeviceFramePattern::missed(ULONG64 microframe) {
    catchUp(microframe);
    return guess();
}

ULONG DeviceFramePattern::guess() {
    // The middle of the phases still possible; once they have narrowed to one, it is exact.
    const LONG64 middle = (LONG64(low_) + LONG64(high_)) / 2;
    const ULONG frames = ULONG((middle + rate_) / kPhasesPerFrame);
    narrowAndStep(frames);
    return frames;
}

void DeviceFramePattern::narrowAndStep(ULONG frames) {
    // A microframe starting at phase p carries floor((p + rate) / 8000) frames.
    const LONG64 lowest = LONG64(frames) * kPhasesPerFrame - rate_;
    const LONG64 highest = lowest + kPhasesPerFrame - 1;
    LONG64 low = std::max<LONG64>(low_, lowest);
    LONG64 high = std::min<LONG64>(high_, highest);
    if (low > high) {
        // The device's clock moved (another rate, a drifting clock) or the packet was cut short:
        // this packet alone says where the phase is.
        low = std::max<LONG64>(0, lowest);
        high = std::min<LONG64>(kPhasesPerFrame - 1, highest);
        if (low > high) return forget();
    }
    low_ = ULONG(low - lowest);
    high_ = ULONG(high - lowest);
}
