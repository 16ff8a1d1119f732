/*
 * Implements a floating widget that places itself beside an anchor rectangle given in its parent's
 * coordinates, on the pane side with room. Layout runs in layoutChildren. It caps the maximum size
 * by the largest free area, fits the size to in-flow children plus margins, and then place picks a
 * side and clamps position and size to that side's area. While attached, a popup built to close on
 * outside presses installs a pane mouse filter that closes it on a button press outside its
 * subtree. Detaching calls closed, removes that filter and asks the root to update.
 */
#include <gwd/pane.h>
#include <gwd/popup.h>
#include <gwd/widget_flags.h>

#include <algorithm>

namespace HV::GWD {

Popup::Popup(bool closeOnOutsidePress) : closeOnOutsidePress(closeOnOutsidePress) {
    setFloating(true);
    init(nullptr);
}

Popup::~Popup() = default;

Popup& Popup::init(const char* styleClass) {
    bindPanelPainter();
    requestUpdate(0);
    setStyleClass(styleClass);
    return *this;
}

void Popup::setAnchor(const GP::Rect& rect, std::int32_t preferredSide) {
    anchor = rect;
    side = preferredSide;
    invalidate();
}

void Popup::close() {
    if (Ptr parent = getParent()) parent->removeChild(this);
}

void Popup::onAttach(bool attached) {
    if (attached) {
        setPopup(true);
        if (closeOnOutsidePress && pane())
            pane()->setMouseFilter(
                [this](Widget* under, unsigned code, UIA::MouseEventData* data) {
                    return onOutsideMouse(under, code, *data);
                },
                this);
        return;
    }
    closed();
    if (Pane* host = pane()) {
        if (closeOnOutsidePress) host->setMouseFilter(Pane::MouseFilter(), nullptr);
        host->requestRootUpdate();
    }
}

bool Popup::onOutsideMouse(Widget* under, std::uint32_t code, const UIA::MouseEventData& data) {
    // Events over the popup or its descendants pass through unfiltered.
    if (under && (under == this || under->isDescendantOf(this))) return false;
    const Ptr parent = getParent();
    // With consumeParentPress, an event over the parent is swallowed: returning true makes the
    // pane treat it as a pointer leave.
    const bool consumed = consumeParentPress && under && under == parent.get();
    const bool anyButton = data.button == 1 || data.button == 2 || data.button == 4;
    // Presses and double clicks of buttons 1, 2 or 4 close the popup. Releases, moves and button 3
    // do not.
    if (code == UIA::Event::kMouseButton && anyButton && data.action != 2) close();
    return consumed;
}

GP::Point Popup::parentPosition() const {
    const Ptr parent = getParent();
    return parent ? parent->absolutePosition() : GP::Point{};
}

GP::Rect Popup::freeArea(std::int32_t onSide) const {
    const GP::Rect bounds = pane() ? pane()->getBounds() : GP::Rect{};
    const GP::Point origin = parentPosition();
    const Margins& outer = outerMargin();
    // The anchor is moved into pane coordinates and grown on each side by the popup margin that
    // would face it. Placed below, for example, the popup's top margin sits against the anchor's
    // bottom.
    const GP::Rect grown{anchor.x0 + origin.x - outer.right, anchor.y0 + origin.y - outer.bottom,
                         anchor.x1 + origin.x + outer.left, anchor.y1 + origin.y + outer.top};
    switch (onSide) {
        case kBelow:
            return GP::Rect{bounds.x0, grown.y1, bounds.x1, bounds.y1};
        case kAbove:
            return GP::Rect{bounds.x0, bounds.y0, bounds.x1, grown.y0};
        case kRight:
            return GP::Rect{grown.x1, bounds.y0, bounds.x1, bounds.y1};
        default:
            // Covers kLeft and any other value.
            return GP::Rect{bounds.x0, bounds.y0, grown.x0, bounds.y1};
    }
}

// Strict comparisons: an area exactly as wide or as high as the popup does not count as holding it.
std::int32_t Popup::chooseSide() const {
    const GP::Rect preferred = freeArea(side);
    std::int32_t best = side;
    std::int32_t bestHeight = preferred.y1 - preferred.y0;
    bool firstTooNarrow = preferred.x1 - preferred.x0 <= size().width;
    for (std::int32_t i = 0; i < 4; ++i) {
        // Sides are tried in turn, starting at the preferred one. The first that is both wide and
        // tall enough wins. Otherwise the tallest wide-enough side wins; if the preferred side is
        // too narrow, the first wide-enough side replaces it whatever its height. If no side is
        // wide enough, the preferred side is kept.
        const std::int32_t candidate = (side + i) % 4;
        const GP::Rect area = freeArea(candidate);
        const std::int32_t height = area.y1 - area.y0;
        if (area.x1 - area.x0 <= size().width) continue;
        if (height > size().height) return candidate;
        if (height > bestHeight || firstTooNarrow) {
            best = candidate;
            bestHeight = height;
            firstTooNarrow = false;
        }
    }
    return best;
}

void Popup::place() {
    const std::int32_t w = size().width;
    const std::int32_t h = size().height;
    const GP::Point origin = parentPosition();
    const std::int32_t ax = anchor.x0 + origin.x;
    const std::int32_t ay = anchor.y0 + origin.y;
    const std::int32_t chosen = chooseSide();
    const GP::Rect area = freeArea(chosen);
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (chosen == kBelow || chosen == kAbove) {
        // The popup starts at the anchor's left edge if it fits before the area's right edge.
        // Otherwise it is shifted to end there, but not past the area's left edge. For example,
        // with an area from 0 to 800, an anchor at 700 and a width of 200, x0 = 600 and x1 = 800.
        x0 = w <= area.x1 - ax ? ax : std::max(area.x0, area.x1 - w);
        x1 = x0 + std::min(w, area.x1 - x0);
        // Below hugs the area's top and above hugs its bottom. The height is cut to the area's
        // height.
        y0 = chosen == kBelow ? area.y0 : std::max(area.y0, area.y1 - h);
        y1 = y0 + std::min(h, area.y1 - area.y0);
    } else {
        y0 = h <= area.y1 - ay ? ay : std::max(area.y0, area.y1 - h);
        y1 = y0 + std::min(h, area.y1 - y0);
        x0 = chosen == kRight ? area.x0 : std::max(area.x0, area.x1 - w);
        x1 = x0 + std::min(w, area.x1 - area.x0);
    }
    // In the parent's coordinates: the parent's margins and content offset shift the popup too.
    setPosition(GP::Point{x0 - origin.x, y0 - origin.y});
    setSize(WidgetSize{x1 - x0, y1 - y0});
}

void Popup::layoutChildren() {
    WidgetSize largest{};
    // The width and height maxima may come from different sides.
    for (std::int32_t onSide : {kBelow, kAbove, kLeft, kRight}) {
        const GP::Rect area = freeArea(onSide);
        largest.width = std::max(largest.width, area.x1 - area.x0);
        largest.height = std::max(largest.height, area.y1 - area.y0);
    }
    setMaxSize(largest);
    WidgetSize extent{};
    for (const Ptr& child : children()) {
        // Out-of-flow children do not widen the popup.
        if (child->isOutOfFlow()) continue;
        extent.width = std::max(extent.width, child->position().x + child->size().width);
        extent.height = std::max(extent.height, child->position().y + child->size().height);
    }
    const Margins& m = margin();
    setSize(WidgetSize{extent.width + m.left + m.right, extent.height + m.top + m.bottom});
    place();
}

}  // namespace HV::GWD
