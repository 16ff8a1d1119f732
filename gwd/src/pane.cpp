// The pane's tree, update passes, painting, timers, focus and the pointers it keeps to widgets.
#include <gwd/pane.h>

#include <gwd/canvas.h>
#include <gwd/help_manager.h>
#include <gwd/init.h>

#include <uia/picture.h>
#include <uia/window_base.h>

#include <win32/windows.h>

#include "style_manager_access.h"

#include <algorithm>

namespace HV::GWD {

// Paired with the -1 in the destructor, so each live pane adds exactly one to the count.
Pane::Pane() {
    countLiveObject(1);
}

Pane::~Pane() {
    // The tree only loses its back pointers here, without onAttach or forgetWidget calls, because
    // the pane's own state is torn down on the next lines. Widgets held elsewhere are then left
    // with no pointer to the freed pane.
    if (root_) leavePaneQuietly(*root_);
    mouseFilter_.reset();
    mouseFilterOwner_ = nullptr;
    timers_.clear();
    popups_.clear();
    root_.reset();
    countLiveObject(-1);
}

// Depth first over children_, clearing pane_ on every widget. Flags and the pane's bookkeeping are
// left untouched.
void Pane::leavePaneQuietly(Widget& widget) {
    for (const Widget::Ptr& child : widget.children_) leavePaneQuietly(*child);
    widget.pane_ = nullptr;
}

void Pane::requestRootUpdate() {
    if (root_) root_->requestUpdate(0);
}

// Maps the point to window coordinates, then to the screen through ClientToScreen on the host's
// handle. Without a host window, the window-relative point is returned.
GP::Point Pane::mapToScreen(const GP::Point& point) const {
    const GP::Point inWindow = mapToWindow(point);
    POINT converted{inWindow.x, inWindow.y};
    if (UIA::WindowBase* host = window()) ClientToScreen(host->getWindowHandle(), &converted);
    return GP::Point{int(converted.x), int(converted.y)};
}

void Pane::fullUpdate() {
    if (!root_) return;
    GP::Region scratch;
    // Runs the layout passes with a throwaway dirty region. The whole root is then invalidated, so
    // everything is repainted regardless of what that region collected.
    update(GP::Rect{0, 0, 100, 100}, scratch);
    root_->invalidate();
}

void Pane::addPopup(Widget* widget) {
    // A menu opening over the window ends any tooltip, which would show through or under it.
    if (helpManager_) helpManager_->hide();
    // Removing first keeps each widget in popups_ at most once and moves a re-added popup to the
    // back. The back is topmost: widgetAt tests popups from the back, and draw paints them front
    // to back.
    removePopup(widget);
    popups_.push_back(widget->sharedFromThis());
}

void Pane::removePopup(Widget* widget) {
    auto found = std::find_if(popups_.begin(), popups_.end(),
                              [widget](const Widget::Ptr& p) { return p.get() == widget; });
    if (found != popups_.end()) popups_.erase(found);
}

void Pane::leavePane(Widget& widget) {
    // The child list is copied, so handlers that change children during onAttach(false) do not
    // disturb the loop. Children leave before their parent.
    const std::vector<Widget::Ptr> children = widget.children_;
    for (const Widget::Ptr& child : children) leavePane(*child);
    // Only widgets attached to this pane are detached. A subtree belonging elsewhere is skipped,
    // although its children are still walked.
    if (widget.pane_ == this) {
        widget.onAttach(false);
        forgetWidget(&widget);
        widget.pane_ = nullptr;
        widget.flags_ &= ~WidgetFlag::kAttached;
    }
}

void Pane::setRootWidget(const Widget::Ptr& root, const std::u16string& name) {
    closePopups();
    // Held until the old tree has left: forgetting the root releases the pane's own pointer,
    // which would free the tree while it is walked.
    const Widget::Ptr oldRoot = root_;
    if (oldRoot) leavePane(*oldRoot);
    root_ = root;
    if (!root_) return;
    root_->moveSubtreeToPane(this);
    // The root's id is the interned name, so roots given equal names share one id pointer.
    root_->id_ = internWideName(name);
    root_->setSize(size_);
    root_->restyle();
    root_->invalidate();
    fullUpdate();
}

void Pane::setSize(const WidgetSize& size) {
    // Setting the same size again does nothing. In particular, open popups stay open.
    if (size_ == size) return;
    size_ = size;
    if (root_) {
        root_->setSize(size);
        root_->invalidate();
    }
    // Popups were placed inside the old bounds (Popup::freeArea reads getBounds), so they are
    // closed rather than left where they were.
    closePopups();
}

void Pane::closePopups() {
    // Each pass takes the front popup, held by `first` during removal, out of its parent. It is
    // dropped from popups_ here only when it has no parent or removeChild returns false.
    while (!popups_.empty()) {
        const Widget::Ptr first = popups_.front();
        Widget::Ptr parent = first->getParent();
        if (!parent || !parent->removeChild(first.get())) removePopup(first.get());
    }
}

std::uint32_t Pane::update(const GP::Rect& clip, GP::Region& dirty) {
    // exchange takes all pending request bits at once and leaves zero. Requests made while a pass
    // runs therefore set fresh bits, which the next exchange collects.
    std::uint32_t taken = updateWord_.exchange(0);
    int passes = 0;
    while (taken & kLayout) {
        if (!root_) break;
        // Held for the pass, in case the update replaces root_.
        const Widget::Ptr root = root_;
        root->update(*this, clip, dirty);
        // Layout may move widgets under a pointer that has not moved, so hover is recomputed after
        // each pass. This is skipped while a capture is active.
        if (!captureWidget_) {
            if (Widget::Ptr hit = widgetAt(lastPointer_); hit && hit.get() != hoverWidget_) {
                if (hoverWidget_ && (hoverWidget_->flags_ & WidgetFlag::kHoverTracking))
                    hoverWidget_->requestUpdate(0);
                hoverWidget_ = hit.get();
                if ((hit->flags_ & WidgetFlag::kHoverTracking) && hit->isEffectivelyEnabled())
                    hit->requestUpdate(0);
            }
        }
        if (++passes >= 5) {
            // What the fifth pass asked for waits for the next tick; dropping it would leave the
            // widget's layout pending with nothing to wake the pane.
            taken &= ~kLayout;
            break;
        }
        // Bits other than layout are kept across passes and new requests are merged in. For
        // example, taken = kLayout|kRepaint, with a pass that asks for nothing, ends the loop and
        // returns kRepaint for layout() to act on.
        taken = (taken & ~kLayout) | updateWord_.exchange(0);
    }
    return taken;
}

void Pane::layout(GP::Region& dirty) {
    if (!root_) return;
    const std::uint32_t remaining = update(getBounds(), dirty);
    if (remaining & kRepaint) {
        // Popups are collected topmost first, from a copy, and then the root.
        const std::vector<Widget::Ptr> popups = popups_;
        for (auto popup = popups.rbegin(); popup != popups.rend(); ++popup) (*popup)->collectRepaint(dirty);
        root_->collectRepaint(dirty);
    }
    GP::Region bounds(getBounds());
    // Whatever was collected is clipped to the pane's bounds.
    dirty.intersect(dirty, bounds);
}

void Pane::draw(Canvas& canvas, const GP::Region& dirty, int mode) {
    if (!root_) return;
    const Widget::Ptr root = root_;
    GP::Region whole;
    const GP::Region* region = &dirty;
    // An empty dirty region means the whole root. If the root is under 1 pixel in either
    // dimension, `whole` stays empty and nothing is drawn.
    if (dirty.isEmpty()) {
        const WidgetSize& rootSize = root->size();
        if (rootSize.width >= 1 && rootSize.height >= 1)
            whole.setRect(GP::Rect{0, 0, rootSize.width, rootSize.height});
        region = &whole;
    }
    const GP::Rect& rootClip = root->clipRect();
    if (mode != kDrawPopups) {
        // Before the root draws, each rect of the region inside the root's clip is filled opaque
        // with 0 on the canvas's picture.
        if (UIA::Picture* picture = canvas.getPicture()) {
            GP::Region::RectIterator rects(*region, rootClip);
            GP::Rect rect;
            while (rects.next(rect))
                if (!rect.isEmpty()) picture->fillRectOpaque(rect, 0);
        }
    }
    // The root is drawn only when its clip is non-empty and touches the region. kDrawPopups skips
    // both the fill and the root.
    if (mode != kDrawPopups && !rootClip.isEmpty() && region->testRect(rootClip) != GP::Region::eOutside)
        root->draw(canvas, *region);
    // Popups are drawn after the root, in list order, so later ones cover earlier ones. kDrawRoot
    // skips them.
    if (mode != kDrawRoot) {
        const std::vector<Widget::Ptr> popups = popups_;
        for (const Widget::Ptr& popup : popups)
            if (!popup->clipRect().isEmpty() && region->testRect(popup->clipRect()) != GP::Region::eOutside)
                popup->draw(canvas, *region);
    }
}

void Pane::setTimer(Widget* widget, int ticks) {
    // Negative counts are clamped to 0. A zero entry is never fired and is erased on the next
    // tick. timerCount returns -1 when a widget has no entry.
    timers_[widget] = std::max(ticks, 0);
}

int Pane::timerCount(const Widget* widget) const {
    auto found = timers_.find(const_cast<Widget*>(widget));
    return found == timers_.end() ? -1 : found->second;
}

void Pane::tickTimers() {
    for (auto entry = timers_.begin(); entry != timers_.end();) {
        auto next = std::next(entry);
        Widget* widget = entry->first;
        // Only non-zero timers of widgets that are visible with visible ancestors count down. A
        // hidden widget's timer holds its count.
        if (entry->second != 0 && widget->hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible)) {
            if (--entry->second == 0) {
                const Widget::Ptr held = widget->sharedFromThis();
                // While timerDepth_ is above zero, no entry is erased, because an outer tickTimers
                // holds iterators into timers_.
                ++timerDepth_;
                held->onTimer();
                --timerDepth_;
                // onTimer may have added entries; the successor is looked up again.
                next = timers_.upper_bound(widget);
                // onTimer may have erased or reset this entry. If it is gone, entry becomes end
                // and nothing is erased.
                entry = timers_.find(widget);
            }
        }
        // Fired entries are erased unless onTimer re-armed them. For example, a count of 2 reaches
        // 0 on the second tick and onTimer runs; if onTimer calls setTimer(widget, 3), the entry
        // stays with 3.
        if (entry != timers_.end() && entry->second == 0 && timerDepth_ <= 0) timers_.erase(entry);
        entry = next;
    }
}

StyleSheet* Pane::getStyleSheet() const {
    StyleSheetManager* manager = styleSheetManager();
    return manager ? &manager->activeSheet() : nullptr;
}

void Pane::setStyleSheet(const char* name) {
    // A null name loads the empty name. The root is restyled even without a manager.
    if (StyleSheetManager* manager = styleSheetManager()) manager->loadStyleSheet(name ? name : "");
    if (root_) root_->restyle();
}

void Pane::setFocus(Widget* widget) {
    Widget::Ptr walk = widget ? widget->sharedFromThis() : Widget::Ptr();
    // Walks up to the nearest focusable ancestor. If none is focusable, focus is left as it was.
    while (walk && !(walk->flags_ & WidgetFlag::kFocusable)) {
        Widget::Ptr parent = walk->getParent();
        if (!parent) break;
        walk = parent;
    }
    if (walk && (walk->flags_ & WidgetFlag::kFocusable) && walk.get() != focusWidget_) {
        if (focusWidget_) focusWidget_->requestUpdate(0);
        // The widget losing focus is remembered in previousFocus_. Both the old and new widgets
        // are repainted.
        previousFocus_ = focusWidget_;
        focusWidget_ = walk.get();
        focusWidget_->requestUpdate(0);
    }
    // The host window takes keyboard focus whenever a focus widget exists, even if it did not
    // change.
    if (focusWidget_)
        if (UIA::WindowBase* host = window()) host->setFocus();
}

void Pane::clearFocus() {
    if (focusWidget_) focusWidget_->requestUpdate(0);
    focusWidget_ = nullptr;
}

void Pane::setInputWidget(Widget* widget) {
    if (widget == inputWidget_) return;
    Widget::Ptr walk = widget ? widget->sharedFromThis() : Widget::Ptr();
    // Walks up to the nearest text-input ancestor. A disabled one, or none at all, clears the
    // input widget.
    while (walk && !(walk->flags_ & WidgetFlag::kTextInput)) {
        Widget::Ptr parent = walk->getParent();
        if (!parent) break;
        walk = parent;
    }
    if (walk.get() == inputWidget_) return;
    Widget* chosen = walk && (walk->flags_ & WidgetFlag::kTextInput) && walk->isEffectivelyEnabled()
                         ? walk.get()
                         : nullptr;
    Widget* old = inputWidget_;
    inputWidget_ = chosen;
    if (old == chosen) return;
    if (old) {
        // Held because onInputChanged may detach the widget. The new input widget also takes
        // focus.
        const Widget::Ptr held = old->sharedFromThis();
        held->requestUpdate(0);
        held->onInputChanged();
    }
    if (inputWidget_) {
        const Widget::Ptr held = inputWidget_->sharedFromThis();
        setFocus(held.get());
        held->requestUpdate(0);
        held->onInputChanged();
    }
}

void Pane::setHoverWidget(Widget* widget) {
    if (widget == hoverWidget_) return;
    // Only hover-tracking widgets are repainted on hover change, and the new one only when it is
    // enabled.
    if (hoverWidget_ && (hoverWidget_->flags_ & WidgetFlag::kHoverTracking)) hoverWidget_->requestUpdate(0);
    hoverWidget_ = widget;
    if (widget && (widget->flags_ & WidgetFlag::kHoverTracking) && widget->isEffectivelyEnabled())
        widget->requestUpdate(0);
}

void Pane::setCapture(Widget* widget) {
    if (widget == captureWidget_) return;
    if (captureWidget_) captureWidget_->requestUpdate(0);
    captureWidget_ = widget;
    if (widget) widget->requestUpdate(0);
}

bool Pane::handleKey(std::uint32_t code, const UIA::KeyEventData& data) {
    // Keys go first up the chain from the input widget to enabled text-input widgets, then up the
    // chain from the focus widget to enabled focusable ones. The first onKey returning true ends
    // the search.
    for (Widget::Ptr walk = inputWidget_ ? inputWidget_->sharedFromThis() : Widget::Ptr(); walk;
         walk = walk->getParent())
        if ((walk->flags_ & WidgetFlag::kTextInput) && walk->isEffectivelyEnabled() &&
            walk->onKey(code, data))
            return true;
    for (Widget::Ptr walk = focusWidget_ ? focusWidget_->sharedFromThis() : Widget::Ptr(); walk;
         walk = walk->getParent())
        if ((walk->flags_ & WidgetFlag::kFocusable) && walk->isEffectivelyEnabled() &&
            walk->onKey(code, data))
            return true;
    return false;
}

void Pane::forgetWidget(Widget* widget) {
    if (enteredWidget_ == widget) enteredWidget_ = nullptr;
    // Resetting root_ releases the pane's own reference to the root.
    if (root_.get() == widget) root_.reset();
    if (hoverWidget_ == widget) hoverWidget_ = nullptr;
    if (captureWidget_ == widget) {
        widget->requestUpdate(0);
        captureWidget_ = nullptr;
    }
    if (focusWidget_ == widget) {
        focusWidget_ = nullptr;
        // Focus falls back through setFocus, which walks up from the parent to the nearest
        // focusable ancestor.
        if (Widget::Ptr parent = widget->getParent()) setFocus(parent.get());
    }
    if (previousFocus_ == widget) previousFocus_ = nullptr;
    if (inputWidget_ == widget) inputWidget_ = nullptr;
    removePopup(widget);
    // The timer is zeroed rather than erased. tickTimers erases zero entries when it next reaches
    // them.
    if (auto timer = timers_.find(widget); timer != timers_.end()) timer->second = 0;
    if (mouseFilterOwner_ == widget) {
        mouseFilter_.reset();
        mouseFilterOwner_ = nullptr;
    }
}

}  // namespace HV::GWD
