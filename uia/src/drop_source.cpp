#include <uia/drop_source.h>

#include <gp/performance_time.h>

namespace HV::UIA {

namespace {

std::uint32_t nowMilliseconds() {
    return static_cast<std::uint32_t>(GP::ticksToMilliseconds(GP::now()));
}

}  // namespace

DropSource::Answer DropSource::moveAnswer(int pressX, int pressY, std::uint32_t pressMs,
                                          std::uint32_t delayMs, int x, int y, std::uint32_t nowMs) {
    const std::int64_t dx = static_cast<std::int64_t>(x) - pressX;
    const std::int64_t dy = static_cast<std::int64_t>(y) - pressY;
    if (dx * dx + dy * dy <= 7) return kPending;
    // Unsigned difference: right across the wrap of the 32-bit millisecond count.
    if (nowMs - pressMs < delayMs) return kPending;
    return kStartDrag;
}

DropSource::Answer DropSource::handleMouseEvent(std::uint32_t code, const MouseEventData& event) {
    switch (code) {
        case Event::kMouseButton:
            if (enabled && event.button == 1 && event.action == 1 && acceptDragStart(event, event)) {
                pressX_ = event.x;
                pressY_ = event.y;
                // 0 means no press: a press at that very millisecond counts as the next one.
                pressMs_ = nowMilliseconds();
                if (pressMs_ == 0) pressMs_ = 1;
                return kPending;
            }
            pressMs_ = 0;
            return kNotInterested;
        case Event::kMouseLeave:
            pressMs_ = 0;
            return kNotInterested;
        case Event::kMouseDrag:
        case Event::kMouseMove: {
            if (pressMs_ == 0) return kNotInterested;
            const Answer answer =
                moveAnswer(pressX_, pressY_, pressMs_, dragDelayMs_, event.x, event.y, nowMilliseconds());
            if (answer == kStartDrag) pressMs_ = 0;
            return answer;
        }
        default:
            return kNotInterested;
    }
}

}  // namespace HV::UIA
