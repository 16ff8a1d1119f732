// Event routing of the pane: mouse (hover, enter and leave, capture, clicks), wheel, keys, drags,
// focus loss and cancel mode.
#include <gwd/pane.h>

#include <gwd/help_manager.h>

#include <cstring>

namespace HV::GWD {

namespace {
// Copies the event, rewriting x and y relative to the widget's absolute position. For example,
// point (120, 40) over a widget at (100, 30) gives (20, 10); the other fields are kept.
UIA::MouseEventData relativeTo(const Widget& widget, const UIA::MouseEventData& data,
                               const GP::Point& point) {
    UIA::MouseEventData relative = data;
    relative.x = point.x - widget.absolutePosition().x;
    relative.y = point.y - widget.absolutePosition().y;
    return relative;
}
}  // namespace

Widget::Ptr Pane::widgetAt(const GP::Point& point) const {
    // Popups are tested from last to first, so the topmost popup wins. The root is tested only
    // when no popup is hit. The copy guards against hitTest changing popups_.
    const std::vector<Widget::Ptr> popups = popups_;
    for (auto popup = popups.rbegin(); popup != popups.rend(); ++popup)
        if (Widget::Ptr hit = (*popup)->hitTest(point)) return hit;
    return root_ ? root_->hitTest(point) : Widget::Ptr();
}

bool Pane::dispatchEvent(std::uint32_t code, void* data) {
    // Codes from 1000 to 1099 are mouse events and are reported handled whenever a root exists,
    // even if no widget reacts.
    if (code >= 1000 && code <= 1099) {
        if (!root_) return false;
        if (code == UIA::Event::kMouseWheel) {
            routeWheel(*static_cast<UIA::WheelEventData*>(data));
            return true;
        }
        routeMouse(code, *static_cast<UIA::MouseEventData*>(data));
        return true;
    }
    // Checked before the key range, so these codes always go through handleText's repacking
    // instead of being read as a key record.
    if (code == UIA::Event::kCharacter || code == UIA::Event::kDeadKey) return handleText(code, data);
    if (code >= 1100 && code <= 1199) return handleKey(code, *static_cast<UIA::KeyEventData*>(data));
    // In the 1300 to 1399 range, only drag-over is routed. Other codes there return false.
    if (code >= 1300 && code <= 1399) return code == UIA::Event::kDragOver && dispatchDragOver(data);
    if (code == UIA::Event::kFocusLost) {
        clearFocus();
        return true;
    }
    if (code == UIA::Event::kCaptureCancelled) {
        // Hover and capture are dropped without sending release events to the captured widget.
        setHoverWidget(nullptr);
        setCapture(nullptr);
        return true;
    }
    return false;
}

void Pane::sendMouse(Widget* target, std::uint32_t code, const UIA::MouseEventData& data) {
    // Held for the call: a widget may remove itself from the tree in its own handler.
    const Widget::Ptr held = target->sharedFromThis();
    held->dispatchMouse(code, data);
}

void Pane::routeMouse(std::uint32_t code, UIA::MouseEventData& data) {
    lastPointer_ = GP::Point{data.x, data.y};
    Widget::Ptr hit;
    // A leave is not hit-tested, so hit stays null.
    if (code != UIA::Event::kMouseLeave) hit = widgetAt(lastPointer_);
    if (!captureWidget_ && mouseFilter_) {
        // A copy of the filter runs, so that the filter may remove itself (a popup closing).
        const std::shared_ptr<MouseFilter> filter = mouseFilter_;
        // The filter runs only while nothing is captured. When it returns true, the event becomes
        // a leave: the pointer counts as gone and no widget receives the original event.
        if ((*filter)(hit.get(), code, &data)) code = UIA::Event::kMouseLeave;
    }
    switch (code) {
        case UIA::Event::kMouseButton:
            // Action 2 is a release. Every other action, including 3 (double click), goes through
            // press.
            if (data.action == 2)
                release(hit.get(), data);
            else
                press(hit.get(), data);
            break;
        case UIA::Event::kMouseDrag: {
            int button = -1;
            // The lowest-numbered held button is the one reported. With no button held, no drag
            // event is sent.
            for (int i = 0; i < 5 && button < 0; ++i)
                if (buttons_[i]) button = i;
            if (captureWidget_) {
                // The captured widget is repainted while the pointer is outside it.
                if (hit.get() != captureWidget_) captureWidget_->requestUpdate(0);
                if (button >= 0) {
                    UIA::MouseEventData moved = relativeTo(*captureWidget_, data, lastPointer_);
                    sendMouse(captureWidget_, WidgetMouse::kHeldMove + button, moved);
                }
            } else if (button >= 0 && hit) {
                setHoverWidget(hit.get());
                sendMouse(hit.get(), WidgetMouse::kHeldMove + button, relativeTo(*hit, data, lastPointer_));
            }
            break;
        }
        case UIA::Event::kMouseMove:
            trackPointer(hit.get(), data.modifiers);
            if (hoverWidget_) {
                const Widget::Ptr hover = hoverWidget_->sharedFromThis();
                // No tooltip while a menu is open.
                if (helpManager_ && popups_.empty()) helpManager_->pointerMoved(hover.get(), lastPointer_);
                // pointerMoved may change hover, so the move is sent only if the same widget is
                // still hovered.
                if (hoverWidget_ == hover.get())
                    sendMouse(hover.get(), WidgetMouse::kMove, relativeTo(*hover, data, lastPointer_));
            }
            break;
        case UIA::Event::kMouseEnter:
            setHoverWidget(hit.get());
            break;
        case UIA::Event::kMouseLeave:
            pointerLeft(data.modifiers);
            break;
        default:
            break;
    }
}

void Pane::pointerLeft(int modifiers) {
    if (helpManager_) helpManager_->hide();
    // Sends the leave to the entered widget and, through setHoverWidget, drops hover.
    trackPointer(nullptr, modifiers);
    doubleClicked_ = false;
}

void Pane::trackPointer(Widget* widget, int modifiers) {
    setHoverWidget(widget);
    if (enteredWidget_ == hoverWidget_) return;
    UIA::MouseEventData data;
    data.modifiers = modifiers;
    if (enteredWidget_) {
        Widget* left = enteredWidget_;
        // Cleared before the leave is sent, so a handler that re-enters trackPointer does not send
        // a second leave.
        enteredWidget_ = nullptr;
        sendMouse(left, WidgetMouse::kLeave, relativeTo(*left, data, lastPointer_));
    }
    enteredWidget_ = hoverWidget_;
    if (enteredWidget_)
        sendMouse(enteredWidget_, WidgetMouse::kEnter, relativeTo(*enteredWidget_, data, lastPointer_));
}

void Pane::press(Widget* hitWidget, const UIA::MouseEventData& data) {
    // Ignores a missing or disabled widget and buttons outside 1 to 4.
    if (!hitWidget || !hitWidget->isEffectivelyEnabled() || data.button <= 0 || data.button >= 5) return;
    const Widget::Ptr hit = hitWidget->sharedFromThis();
    // The first button of a gesture sets focus, input and capture, and clears the held buttons.
    // Further buttons pressed while captured are only added.
    if (!captureWidget_) {
        setFocus(hit.get());
        setInputWidget(hit.get());
        setCapture(hit.get());
        buttons_.fill(0);
    }
    buttons_[data.button] = 1;
    setHoverWidget(hit.get());
    const UIA::MouseEventData relative = relativeTo(*hit, data, lastPointer_);
    if (captureWidget_) sendMouse(captureWidget_, WidgetMouse::kDown + data.button, relative);
    doubleClicked_ = false;
    // Action 3 also sends a double click and sets doubleClicked_, which suppresses the click on
    // release.
    if (data.action == 3 && captureWidget_) {
        sendMouse(captureWidget_, WidgetMouse::kDoubleClick + data.button, relative);
        doubleClicked_ = true;
    }
}

void Pane::release(Widget* hitWidget, const UIA::MouseEventData& data) {
    Widget* targetWidget = captureWidget_ ? captureWidget_ : hitWidget;
    if (targetWidget) {
        const Widget::Ptr target = targetWidget->sharedFromThis();
        setHoverWidget(hitWidget);
        for (int i = 0; i < 5; ++i) {
            if (!buttons_[i]) continue;
            UIA::MouseEventData released = relativeTo(*target, data, lastPointer_);
            released.button = i;
            released.action = 2;
            sendMouse(target.get(), WidgetMouse::kReleased + i, released);
            // A click is sent only while the pointer is still over the captured widget and no
            // double click came in this gesture. For example, pressing on A and releasing over B
            // sends A its release but no click.
            if (captureWidget_ && captureWidget_ == hoverWidget_ && !doubleClicked_ &&
                target.get() == captureWidget_)
                sendMouse(target.get(), WidgetMouse::kClicked + i, released);
        }
    }
    doubleClicked_ = false;
    // Every release ends the capture and clears all held buttons, even if other buttons were still
    // down.
    setCapture(nullptr);
    buttons_.fill(0);
}

void Pane::routeWheel(const UIA::WheelEventData& data) {
    lastPointer_ = GP::Point{data.x, data.y};
    const Widget::Ptr hit = widgetAt(lastPointer_);
    if (!captureWidget_ && mouseFilter_) {
        UIA::MouseEventData asMouse;
        asMouse.x = data.x;
        asMouse.y = data.y;
        asMouse.modifiers = data.modifiers;
        const std::shared_ptr<MouseFilter> filter = mouseFilter_;
        // As in routeMouse, a true result turns the wheel into a pointer leave.
        if ((*filter)(hit.get(), UIA::Event::kMouseWheel, &asMouse)) {
            pointerLeft(data.modifiers);
            return;
        }
    }
    // No wheel events are sent while a widget holds the capture.
    if (!hit || captureWidget_) return;
    WheelData wheel;
    wheel.point = GP::Point{data.x - hit->absolutePosition().x, data.y - hit->absolutePosition().y};
    wheel.modifiers = data.modifiers;
    // Integer division drops partial notches, and the sign is flipped. With a wheel delta of 120,
    // a delta of 240 gives -2 and a delta of 60 gives 0.
    wheel.notches = -(data.delta / UIA::getWheelDelta());
    wheel.axis = data.vertical;
    hit->onWheel(wheel, UIA::getWheelDelta());
}

void Pane::startCapture(Widget* widget, std::uint32_t code, const UIA::MouseEventData& data) {
    // The filter gets a copy, so any edits it makes are not passed on to the widget.
    UIA::MouseEventData copy = data;
    if (mouseFilter_) {
        const std::shared_ptr<MouseFilter> filter = mouseFilter_;
        // Unlike routeMouse, the filter is asked even when a capture exists. A true result cancels
        // the capture entirely.
        if ((*filter)(widget, code, &copy)) return;
    }
    const Widget::Ptr held = widget->sharedFromThis();
    setFocus(widget);
    setInputWidget(widget);
    setHoverWidget(nullptr);
    setCapture(widget);
    UIA::MouseEventData relative = relativeTo(*widget, data, lastPointer_);
    sendMouse(widget, code, relative);
}

void Pane::setMouseFilter(const MouseFilter& filter, Widget* owner) {
    // An empty filter clears it. Wrapping it in a shared_ptr lets a running copy survive
    // replacement.
    mouseFilter_ = filter ? std::make_shared<MouseFilter>(filter) : nullptr;
    mouseFilterOwner_ = owner;
}

// Character and dead-key events carry a character and its terminator, shorter than the key record
// every widget's key handler takes: widgets get them in a full key record whose first field holds
// the text's two units.
bool Pane::handleText(std::uint32_t code, void* data) {
    static_assert(sizeof(UIA::KeyEventData::key) == 2 * sizeof(char16_t));
    UIA::KeyEventData record{0, -1, true};
    // Null data leaves the key field zero.
    if (data != nullptr) std::memcpy(&record.key, data, sizeof record.key);
    return handleKey(code, record);
}

bool Pane::dispatchDragOver(void* data) {
    auto* drag = static_cast<DragOverData*>(data);
    lastPointer_ = GP::Point{drag->x, drag->y};
    // Walks from the hit widget up through its parents. Each one sees coordinates relative to
    // itself, and they are restored afterwards, so the caller's record is unchanged. The first
    // widget to accept stops the walk.
    for (Widget::Ptr walk = widgetAt(lastPointer_); walk; walk = walk->getParent()) {
        const int savedX = drag->x;
        const int savedY = drag->y;
        drag->x = lastPointer_.x - walk->absolutePosition().x;
        drag->y = lastPointer_.y - walk->absolutePosition().y;
        const bool accepted = walk->handleEvent(UIA::Event::kDragOver, data, 0);
        drag->x = savedX;
        drag->y = savedY;
        if (accepted) return true;
    }
    return false;
}

}  // namespace HV::GWD
