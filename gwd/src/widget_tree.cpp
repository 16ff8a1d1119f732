// The widget's life, its place in the tree, its attributes, style class, states, timer and focus.
#include <gwd/widget.h>

#include <gwd/init.h>
#include <gwd/pane.h>

#include "style_manager_access.h"

#include <boost/smart_ptr/enable_shared_from_raw.hpp>

#include <algorithm>

namespace HV::GWD {

// The live-object count goes up by one here and down by one in the destructor.
Widget::Widget() : id_(emptyWideName()), styleClass_(emptyName()) {
    countLiveObject(1);
}

// Style data is dropped only when a style manager exists. The pane forgets the widget before the
// members are cleared.
Widget::~Widget() {
    if (StyleSheetManager* manager = styleSheetManager()) {
        if (pane_) dropSubtreeFromPaneSheet();
        manager->dropPanelStyle(this);
        manager->dropFromSheets(this);
    }
    if (pane_) pane_->forgetWidget(this);
    hitTestFunction.clear();
    attributes.clear();
    zOrder_.clear();
    children_.clear();
    countLiveObject(-1);
}

// The child leaves its old parent first, which detaches it from that pane and invalidates the old
// parent. It then joins this pane with its style marked dirty. Clearing zOrder_ makes the next
// sort include it.
void Widget::adopt(const Ptr& child, const std::u16string& name) {
    child->id_ = internWideName(name);
    if (Ptr oldParent = child->getParent()) oldParent->removeChild(child.get());
    child->parent_ = boost::weak_from_raw(this);
    child->moveSubtreeToPane(pane_);
    child->markSubtreeStyleDirty();
    if (StyleSheetManager* manager = styleSheetManager()) manager->dropFromSheets(this);
    invalidate();
    children_.push_back(child);
    zOrder_.clear();
}

// Matches by raw pointer and returns false when the widget is not a direct child.
bool Widget::removeChild(Widget* child) {
    auto found =
        std::find_if(children_.begin(), children_.end(), [child](const Ptr& c) { return c.get() == child; });
    if (found == children_.end()) return false;
    eraseChildAt(std::size_t(found - children_.begin()));
    return true;
}

void Widget::eraseChildAt(std::size_t index) {
    // held keeps the child alive after erase drops the vector's reference, until it is moved off
    // the pane and unparented.
    const Ptr held = children_[index];
    children_.erase(children_.begin() + std::ptrdiff_t(index));
    zOrder_.clear();
    held->moveSubtreeToPane(nullptr);
    held->parent_.reset();
    invalidate();
}

// Children move before their parent. moveToPane clears the attached flag, so the next update
// attaches the subtree again.
void Widget::moveSubtreeToPane(Pane* pane) {
    const std::vector<Ptr> children = children_;
    for (const Ptr& child : children) child->moveSubtreeToPane(pane);
    moveToPane(pane);
}

// On leaving a pane, onAttach(false) runs before the pane forgets the widget. When the pane is
// unchanged, nothing happens.
void Widget::moveToPane(Pane* pane) {
    if (pane_ == pane) return;
    if (pane_) {
        onAttach(false);
        pane_->forgetWidget(this);
    }
    pane_ = pane;
    flags_ &= ~WidgetFlag::kAttached;
}

// Marks and invalidates every widget in the subtree. applyStyle then runs for each of them at its
// next update.
void Widget::markSubtreeStyleDirty() {
    flags_ |= WidgetFlag::kStyleDirty;
    invalidate();
    for (const Ptr& child : children_) child->markSubtreeStyleDirty();
}

void Widget::restyle() {
    markSubtreeStyleDirty();
}

// Recurses only when the pane has a sheet.
void Widget::dropSubtreeFromPaneSheet() {
    if (!pane_) return;
    if (StyleSheet* sheet = pane_->getStyleSheet()) {
        sheet->dropWidget(this);
        for (const Ptr& child : children_) child->dropSubtreeFromPaneSheet();
    }
}

// Strict test: it walks the parent chain only, so a widget is not its own descendant.
bool Widget::isDescendantOf(const Widget* ancestor) const {
    for (Ptr walk = getParent(); walk; walk = walk->getParent())
        if (walk.get() == ancestor) return true;
    return false;
}

const std::u16string* Widget::getAttribute(const std::string& name) const {
    auto found = attributes.find(name);
    return found == attributes.end() ? nullptr : &found->second;
}

// Setting an equal value does nothing. A change marks the whole subtree style-dirty, so styles are
// read again at the next update.
void Widget::setAttribute(const std::string& name, const std::u16string& value) {
    auto found = attributes.find(name);
    if (found != attributes.end() && found->second == value) return;
    attributes[name] = value;
    markSubtreeStyleDirty();
}

// A null name keeps the class but still resets the size. Example: size 100x50 becomes 18x18,
// because the minimum is set to 18x18 and setSize(minSize_) follows.
void Widget::setStyleClass(const char* name) {
    if (name) {
        styleClass_ = internName(name);
        dropSubtreeFromPaneSheet();
    }
    const WidgetSize placeholder{18, 18};
    if (!(minSize_ == placeholder)) setMinSize(placeholder);
    setSize(minSize_);
    markSubtreeStyleDirty();
    if (StyleSheetManager* manager = styleSheetManager()) manager->dropFromSheets(this);
}

// Returns null for an index outside the table. The indexes match the cases of testState.
const char* Widget::stateName(int index) {
    static const char* const names[kStateCount] = {"enabled", "selected", "down",   "over",
                                                   "focus",   "input",    "dormant"};
    return index >= 0 && index < kStateCount ? names[index] : nullptr;
}

bool Widget::testState(int index) const {
    switch (index) {
        case 0:
            return isEffectivelyEnabled();
        case 1:
            return (flags_ & WidgetFlag::kSelected) != 0;
        case 2:
            // "down" needs this widget to hold the pane's capture while button 1 is down.
            return pane_ && pane_->captureWidget() == this && pane_->isButtonDown(1);
        case 3:
            return pane_ && pane_->hoverWidget() == this;
        case 4:
            return pane_ && pane_->getFocusWidget() == this;
        case 5:
            return pane_ && pane_->inputWidget() == this;
        case 6:
            return isDormant();
        default:
            return false;
    }
}

// Returns false for an unknown name and leaves out unchanged. The style string is widened one byte
// per char16_t. An unset orientation is reported as AttributeMissing.
bool Widget::callAttributeGetter(const std::string& name, const Widget& widget, AttributeValue& out) {
    if (name == "getClass") {
        out = std::u16string(widget.getClass());
    } else if (name == "getStyle") {
        const std::string& style = *widget.getStyle();
        out = std::u16string(style.begin(), style.end());
    } else if (name == "getId") {
        out = *widget.getId();
    } else if (name == "isHorizontal") {
        const std::optional<bool> horizontal = widget.isHorizontal();
        if (horizontal)
            out = *horizontal;
        else
            out = AttributeMissing{};
    } else {
        return false;
    }
    return true;
}

// Recomputes the ancestors-visible flag from the parent. relayout runs only when either visibility
// bit actually changed.
void Widget::setVisible(bool visible) {
    const std::uint32_t before = flags_;
    setFlag(WidgetFlag::kVisible, visible);
    if (Ptr parent = getParent())
        setFlag(WidgetFlag::kAncestorsVisible,
                parent->hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible));
    if ((before ^ flags_) & (WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible)) relayout();
}

// Only repaints, with no layout: displaying affects drawing, hit testing and parent dirty marking,
// not bounds.
void Widget::setDisplayed(bool displayed) {
    if (hasFlags(WidgetFlag::kDisplayed) == displayed) return;
    setFlag(WidgetFlag::kDisplayed, displayed);
    requestUpdate(0);
}

void Widget::setEnabled(bool enabled) {
    // Compared with the effective state on purpose: under a disabled parent, disabling does
    // nothing and the widget comes back enabled with its parent.
    if (enabled == isEffectivelyEnabled()) return;
    setFlag(WidgetFlag::kEnabled, enabled);
    invalidate();
}

void Widget::setSelected(bool selected) {
    if (hasFlags(WidgetFlag::kSelected) == selected) return;
    setFlag(WidgetFlag::kSelected, selected);
    requestUpdate(0);
}

// Turning tracking off also clears the pane's hover widget when it is this one.
void Widget::setHoverTracking(bool on) {
    setFlag(WidgetFlag::kHoverTracking, on);
    if (!on && pane_ && pane_->hoverWidget() == this) pane_->setHoverWidget(nullptr);
}

// Registers with or removes from the pane's popup list. Popups are not clipped by the parent in
// computeBounds.
void Widget::setPopup(bool popup) {
    if (inPopupLayer_ == popup) return;
    inPopupLayer_ = popup;
    if (pane_) {
        if (popup)
            pane_->addPopup(this);
        else
            pane_->removePopup(this);
    }
    invalidate();
    relayout();
}

// A negative tick count becomes 0. Without a pane, the count waits in pendingTimer_ until update
// passes it on. A zero count cancels only when the pane reports a count of 0 or more.
void Widget::setTimer(int ticks) {
    if (ticks < 0) ticks = 0;
    if (!pane_) {
        pendingTimer_ = ticks;
        return;
    }
    if (ticks > 0) {
        pane_->setTimer(this, ticks);
    } else {
        if (pane_->timerCount(this) >= 0) pane_->setTimer(this, 0);
        pendingTimer_ = 0;
    }
}

// The pane's input widget is cleared before focus moves here.
void Widget::focus() {
    if (!pane_) return;
    pane_->setInputWidget(nullptr);
    pane_->setFocus(this);
}

// True when the focused widget is this one or any widget below it.
bool Widget::containsFocus() const {
    if (!pane_) return false;
    Widget* focus = pane_->getFocusWidget();
    return focus && (focus == this || focus->isDescendantOf(this));
}

void Widget::releaseFocus() {
    if (!containsFocus()) return;
    pane_->setInputWidget(nullptr);
    pane_->clearFocus();
}

// By default, wheel input is passed up the parent chain and ends at the root.
void Widget::onWheel(const WheelData& data, int unit) {
    if (Ptr parent = getParent()) parent->onWheel(data, unit);
}

// When a drag starts, the pane releases the capture. Results other than pass-on and drag-started
// drop the event.
void Widget::dispatchMouse(std::uint32_t code, const UIA::MouseEventData& data) {
    switch (dispatchDragCheck(code, data)) {
        case kPassOn:
            onMouse(code, data);
            break;
        case kDragStarted:
            if (pane_) pane_->setCapture(nullptr);
            break;
        default:
            break;
    }
}

}  // namespace HV::GWD
