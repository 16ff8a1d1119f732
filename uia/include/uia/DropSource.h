// Drag-start detection: a left press that the owner accepts is tracked until the pointer has moved
// far enough (more than sqrt(7) pixels) after the drag delay, which starts a drag.
#pragma once

#include <uia/Events.h>

#include <gp/Point.h>

#include <cstdint>

namespace HV::UIA {

class DropSource {
public:
    // Answers of handleMouseEvent.
    enum eResult : int { kNotTracking = 0, kTracking = 1, kStartDrag = 2 };

    DropSource() = default;
    virtual ~DropSource() = default;

    // Whether a press may start a drag at all.
    virtual bool acceptDragStart(const MouseEventData& press) = 0;

    // Codes 1000 (button), 1001 and 1002 (moves) and 1005 (pointer left).
    int handleMouseEvent(std::uint32_t code, const MouseEventData& data);

    bool isTracking() const { return tracking_; }

    GP::Point pressPoint{};
    std::uint32_t pressTime = 0;
    int dragDelay = 0;  // ms
    bool enabled = true;

private:
    bool tracking_ = false;
};

}  // namespace HV::UIA
