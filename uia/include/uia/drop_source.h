// Decides from a widget's mouse events when a press of the left button has become a drag: the
// pointer has moved more than a few pixels and the drag delay has passed. UI thread only.
#pragma once

#include <uia/events.h>

#include <cstdint>

namespace HV::UIA {

class DropSource {
public:
    enum Answer : int { kNotInterested = 0, kPending = 1, kStartDrag = 2 };

    DropSource() = default;
    virtual ~DropSource() = default;

    // Whether this press may start a drag (the same event is passed as both arguments).
    virtual bool acceptDragStart(const MouseEventData& press, const MouseEventData& event) = 0;
    virtual void setDragDelay(std::uint32_t milliseconds) { dragDelayMs_ = milliseconds; }

    // Event codes 1000 (button), 1001 and 1002 (moves) and 1005 (left the window).
    Answer handleMouseEvent(std::uint32_t code, const MouseEventData& event);

    // The answer to a move while a press is pending, from the press and the clock alone: still
    // pending while the squared distance is at most 7 or the delay has not passed.
    static Answer moveAnswer(int pressX, int pressY, std::uint32_t pressMs, std::uint32_t delayMs, int x,
                             int y, std::uint32_t nowMs);

    bool enabled = true;

protected:
    int pressX_ = 0;
    int pressY_ = 0;
    std::uint32_t pressMs_ = 0;  // 0: no press pending
    std::uint32_t dragDelayMs_ = 0;
};

// The identifier of a named internal data kind: the same name gives the same identifier within
// the process; new names count up from 0x3F3F3F3F ("????"), so the first is 0x3F3F3F40.
std::uint32_t getInternalFormatId(const char* name);

}  // namespace HV::UIA
