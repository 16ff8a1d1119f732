#include <uia/DropSource.h>

#include <win32/windows.h>

namespace HV::UIA {

int DropSource::handleMouseEvent(std::uint32_t code, const MouseEventData& data) {
    switch (code) {
    case Event::kMouseButton:
        if (enabled && data.button == 1 && data.action != 2 && data.action != 3 && acceptDragStart(data)) {
            pressPoint = GP::Point{data.x, data.y};
            pressTime = GetTickCount();
            tracking_ = true;
            return kTracking;
        }
        tracking_ = false;
        return kNotTracking;
    case Event::kMouseLeave:
        tracking_ = false;
        return kNotTracking;
    case Event::kMouseDrag:
    case Event::kMouseMove: {
        if (!tracking_) return kNotTracking;
        const std::int64_t dx = std::int64_t{data.x} - pressPoint.x;
        const std::int64_t dy = std::int64_t{data.y} - pressPoint.y;
        const bool delayRunning = GetTickCount() - pressTime < std::uint32_t(dragDelay < 0 ? 0 : dragDelay);
        if (dx * dx + dy * dy <= 7 || delayRunning) return kTracking;
        tracking_ = false;
        return kStartDrag;
    }
    default:
        return kNotTracking;
    }
}

}  // namespace HV::UIA
