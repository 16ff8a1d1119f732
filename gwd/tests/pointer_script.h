// Mouse and wheel events sent to a pane as its window would send them, for the widget tests that
// script presses, drags and wheel turns.
#pragma once

#include <gwd/pane.h>

#include <uia/events.h>

namespace HV::GWD::test {

class PointerScript {
public:
    explicit PointerScript(Pane& pane) : pane_(pane) {}

    void press(int x, int y, int button = 1, int action = 1) {
        send(UIA::Event::kMouseButton, x, y, button, action);
    }
    void release(int x, int y, int button = 1) { send(UIA::Event::kMouseButton, x, y, button, 2); }
    void move(int x, int y) { send(UIA::Event::kMouseMove, x, y, 0, 0); }
    // A move while the window holds the capture (a button is down).
    void drag(int x, int y) { send(UIA::Event::kMouseDrag, x, y, 0, 0); }
    void click(int x, int y, int button = 1) {
        press(x, y, button);
        release(x, y, button);
    }
    // Positive notches turn towards the user; vertical false is the wheel with Shift held.
    void wheel(int x, int y, int notches, bool vertical = true, int modifiers = 0) {
        UIA::WheelEventData data;
        data.x = x;
        data.y = y;
        data.modifiers = modifiers;
        data.delta = -notches * UIA::getWheelDelta();
        data.vertical = vertical ? 1 : 0;
        pane_.dispatchEvent(UIA::Event::kMouseWheel, &data);
    }

private:
    void send(std::uint32_t code, int x, int y, int button, int action) {
        UIA::MouseEventData data;
        data.x = x;
        data.y = y;
        data.button = button;
        data.action = action;
        pane_.dispatchEvent(code, &data);
    }

    Pane& pane_;
};

}  // namespace HV::GWD::test
