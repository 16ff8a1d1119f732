#include <gwd/grip.h>
#include <gwd/pane.h>
#include <gwd/widget_flags.h>

#include <boost/make_shared.hpp>

namespace HV::GWD {

namespace {
// One drag at a time in the whole process: where the grip and the pointer were at the press.
struct DragMemory {
    GP::Point gripPosition{};
    GP::Point pointer{};
};
DragMemory& dragMemory() {
    static DragMemory memory;
    return memory;
}

// The drag along one axis, clamped into [start, end - length]. In an area shorter than the grip
// every position from the start on gives end - length, which lies before the start.
std::int32_t clampedAlong(std::int32_t position, std::int32_t start, std::int32_t end, std::int32_t length) {
    if (position < start) return start;
    if (position > end - length) return end - length;
    return position;
}
}  // namespace

GripLabel::GripLabel() {
    bindPanelPainter();
    requestUpdate(0);
    setHoverTracking(true);
    setFocusable(false);
}

GripLabel::~GripLabel() = default;

void GripLabel::onMouse(std::uint32_t code, const UIA::MouseEventData& data) {
    if (Ptr parent = getParent()) parent->onMouse(code, data);
}

Grip::Grip() : label(boost::make_shared<GripLabel>()) {
    addChild(label, u"label");
}

Grip::~Grip() = default;

Grip& Grip::init(std::int32_t dragDirection, const char* styleClass) {
    direction = dragDirection;
    moveBorder = Margins{};
    setHoverTracking(true);
    bindPanelPainter();
    requestUpdate(0);
    setStyleClass(styleClass);
    return *this;
}

GP::Rect Grip::moveArea() const {
    const Ptr parent = getParent();
    if (!parent) return GP::Rect{};
    const Margins& m = parent->margin();
    const std::int32_t width = parent->size().width - m.left - m.right;
    const std::int32_t height = parent->size().height - m.top - m.bottom;
    return GP::Rect{moveBorder.left, moveBorder.top, width - moveBorder.right, height - moveBorder.bottom};
}

void Grip::onMouse(std::uint32_t code, const UIA::MouseEventData& data) {
    switch (code) {
        case WidgetMouse::kDown + 1:
            dragMemory() = DragMemory{position(), pane() ? pane()->lastPointer() : GP::Point{}};
            pressed(&data);
            break;
        case WidgetMouse::kHeldMove + 1:
            if (pane()) dragTo(pane()->lastPointer());
            break;
        case WidgetMouse::kReleased + 1:
            released(&data);
            break;
        case WidgetMouse::kDoubleClick + 1:
            doubleClicked(&data);
            break;
        case WidgetMouse::kClicked + 2:
            secondaryClicked(&data);
            break;
        default:
            break;
    }
}

// Pane coordinates of the pointer, not the event's: the drag goes on when the pointer leaves the
// grip, since the pane keeps the capture on it.
void Grip::dragTo(const GP::Point& pointer) {
    const GP::Rect area = moveArea();
    const DragMemory& memory = dragMemory();
    GP::Point target = memory.gripPosition;
    if (direction & kHorizontal)
        target.x = clampedAlong(memory.gripPosition.x + pointer.x - memory.pointer.x, area.x0, area.x1,
                                size().width);
    if (direction & kVertical)
        target.y = clampedAlong(memory.gripPosition.y + pointer.y - memory.pointer.y, area.y0, area.y1,
                                size().height);
    if (target == position()) return;
    setPosition(target);
    moved();
}

void Grip::layoutChildren() {
    if (direction == kVertical && label->size().height < size().height) {
        label->setDisplayed(true);
        label->setPosition({label->position().x, (size().height - label->size().height) / 2});
    } else if (direction == kHorizontal && label->size().width < size().width) {
        label->setDisplayed(true);
        label->setPosition({(size().width - label->size().width) / 2, label->position().y});
    } else {
        label->setDisplayed(false);
    }
}

void Grip::applyStyle() {
    readFourSided("move-border", moveBorder);
    Widget::applyStyle();
}

}  // namespace HV::GWD
