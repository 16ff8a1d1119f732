// Requests and geometry setters: nothing is laid out or painted here; each posts into the
// widget's words and wakes the pane.
#include <gwd/widget.h>

#include <gwd/pane.h>

#include <algorithm>

namespace HV::GWD {

namespace {
// Mask used when a repaint request names no bits. It sets every bit, and collectRepaint then adds
// the widget's whole box to the dirty region.
constexpr std::uint32_t kAllRepaint = 0xFFFFFFFFu;
}

// Gives the absolute rectangle with far edges one past the last pixel. For example, absolute
// position (10,20) and size 30x40 give {10,20,40,60}.
GP::Rect Widget::box() const {
    return GP::Rect{absolutePosition_.x, absolutePosition_.y, absolutePosition_.x + size_.width,
                    absolutePosition_.y + size_.height};
}

// Shrinks the box by the four margins. When the margins leave no area (width 10 with left 6 and
// right 6 gives x0 16 > x1 14), it returns a default Rect instead of an inverted one.
GP::Rect Widget::contentRect() const {
    GP::Rect inner = box();
    inner.x0 += margin_.left;
    inner.y0 += margin_.top;
    inner.x1 -= margin_.right;
    inner.y1 -= margin_.bottom;
    if (inner.isEmpty()) return GP::Rect{};
    return inner;
}

// Sets the point that children's position_ is measured from, because computeBounds adds position_
// to it. Adding contentOffset_ here moves every child with the scroll offset.
GP::Point Widget::contentOrigin() const {
    return GP::Point{absolutePosition_.x + margin_.left + contentOffset_.x,
                     absolutePosition_.y + margin_.top + contentOffset_.y};
}

// Gives the part of the widget's own clip that lies inside its content rectangle. Update and
// invalidate pass it to children as their parent clip.
GP::Rect Widget::contentClip() const {
    GP::Rect clip = clipRect_;
    clip.intersect(contentRect());
    return clip;
}

// A mask of 0 means all bits. fetch_or keeps bits from earlier calls until collectRepaint takes
// them with exchange(0).
void Widget::requestUpdate(std::uint32_t mask) {
    repaintFlags_.fetch_or(mask ? mask : kAllRepaint);
    if (pane_) pane_->requestRepaint();
}

void Widget::invalidate() {
    // Deferred path: nothing is computed now. The pending flag makes the next update call
    // computeBounds and layoutChildren, and all repaint bits mark the whole box.
    if (flags_ & WidgetFlag::kDeferredInvalidation) {
        if (pane_) pane_->requestLayout();
        layoutPending_.store(1);
        repaintFlags_.fetch_or(kAllRepaint);
        return;
    }
    // Immediate path: bounds are recomputed at once against the parent's content clip. Without a
    // parent, the pane bounds are used, and without a pane, the widget's own box.
    Ptr parent = getParent();
    GP::Rect clip;
    if (parent)
        clip = parent->contentClip();
    else if (pane_)
        clip = pane_->getBounds();
    else
        clip = box();
    // No dirty region is passed, so the old and new clip areas are not merged here. The repaint
    // requests below cover the change instead.
    computeBounds(clip, nullptr);
    requestUpdate(0);
    // The parent is repainted as well, so the part of it that the widget's change exposes or
    // covers gets redrawn.
    if (parent) parent->requestUpdate(0);
}

// With deferred invalidation the parent is invalidated too, so its next update runs layoutChildren
// and can place this widget's siblings again.
void Widget::relayout() {
    if (flags_ & WidgetFlag::kDeferredInvalidation) {
        if (Ptr parent = getParent()) parent->invalidate();
    }
    invalidate();
}

// Must run before position_ or size_ change. It adds the area the widget covered to the parent's
// dirtyRegion_, relative to the parent's absolute position. Example: child at (50,30) size 20x10,
// parent at (40,20), gives {10,10,30,20}.
void Widget::addOldBoxToParent() {
    Ptr parent = getParent();
    if (!parent || !hasFlags(WidgetFlag::kDisplayed) || !parent->hasFlags(WidgetFlag::kDisplayed)) return;
    const GP::Rect old{absolutePosition_.x - parent->absolutePosition_.x,
                       absolutePosition_.y - parent->absolutePosition_.y,
                       absolutePosition_.x - parent->absolutePosition_.x + size_.width,
                       absolutePosition_.y - parent->absolutePosition_.y + size_.height};
    if (!old.isEmpty()) parent->dirtyRegion_.combine(parent->dirtyRegion_, GP::Region(old));
    if (parent->pane_) parent->pane_->requestRepaint();
}

void Widget::setPosition(const GP::Point& position) {
    if (position_ == position) return;
    addOldBoxToParent();
    position_ = position;
    invalidate();
}

// The minimum always applies; the maximum applies only when above 0, so 0 means no upper bound.
// The maximum is applied last and wins over a larger minimum. Example: requested width 5 with min
// 18 gives 18; requested 300 with max 200 gives 200.
void Widget::setSize(const WidgetSize& requested) {
    WidgetSize clamped = requested;
    clamped.width = std::max(clamped.width, minSize_.width);
    if (maxSize_.width > 0) clamped.width = std::min(clamped.width, maxSize_.width);
    clamped.height = std::max(clamped.height, minSize_.height);
    if (maxSize_.height > 0) clamped.height = std::min(clamped.height, maxSize_.height);
    if (clamped == size_) return;
    // In-flow widgets go through relayout so the parent can place siblings again. Out-of-flow
    // widgets only mark their old area and recompute their own bounds.
    if (!isOutOfFlow()) {
        size_ = clamped;
        relayout();
        return;
    }
    addOldBoxToParent();
    size_ = clamped;
    invalidate();
}

// The result passes through setSize's clamping, so size_ may differ from the argument.
// arrangeChildren reads size_ back afterwards.
void Widget::setWidth(std::int32_t width) {
    setSize(WidgetSize{width, size_.height});
}
void Widget::setHeight(std::int32_t height) {
    setSize(WidgetSize{size_.width, height});
}

// Calling setSize(size_) again clamps the current size into the new limits. If the size is already
// inside them, nothing changes.
void Widget::setMinSize(const WidgetSize& size) {
    if (minSize_ == size) return;
    minSize_ = size;
    setSize(size_);
}

void Widget::setMaxSize(const WidgetSize& size) {
    if (maxSize_ == size) return;
    maxSize_ = size;
    setSize(size_);
}

void Widget::setMargin(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    const Margins margins{left, top, right, bottom};
    if (margin_ == margins) return;
    margin_ = margins;
    invalidate();
}

void Widget::setScrollOffset(const GP::Point& offset) {
    if (contentOffset_ == offset) return;
    contentOffset_ = offset;
    invalidate();
}

// Clearing the parent's zOrder_ forces the next sortZOrder to rebuild it, because that function
// rebuilds only when the list length differs from children_.
void Widget::setZIndex(int zIndex) {
    if (zIndex_ == zIndex) return;
    zIndex_ = zIndex;
    if (Ptr parent = getParent()) {
        parent->relayout();
        parent->zOrder_.clear();
    }
}

// Sorting first makes back() the highest z-index. The widget then takes that value plus one, for
// example 3 becomes 4, even when it is already on top.
void Widget::raiseToTop() {
    Ptr parent = getParent();
    if (!parent) return;
    parent->sortZOrder();
    // Through setZIndex, so that the parent sorts again and the new order is drawn.
    setZIndex(parent->zOrder_.back()->zIndex_ + 1);
}

// stable_sort keeps children_ order among equal z-indexes. draw walks this list forward and
// hitTest walks it backward, so later entries are painted on top and hit first.
void Widget::sortZOrder() {
    if (zOrder_.size() == children_.size()) return;
    zOrder_ = children_;
    std::stable_sort(zOrder_.begin(), zOrder_.end(),
                     [](const Ptr& a, const Ptr& b) { return a->zIndex_ < b->zIndex_; });
}

// Places visible in-flow children one after another along the chosen direction and stretches each
// across the other axis. Any other orientation value does nothing.
void Widget::arrangeChildren(int orientation, int spacing) {
    if (orientation != kLeftToRight && orientation != kTopToBottom && orientation != kBottomToTop &&
        orientation != kRightToLeft)
        return;
    // Example: height 100 with top and bottom margins of 5 and a y offset of 0 gives 90. A child
    // with outer top and bottom of 2 is then set to height 86.
    const int crossHeight = size_.height - contentOffset_.y - margin_.top - margin_.bottom;
    const int crossWidth = size_.width - margin_.left - contentOffset_.x - margin_.right;
    // The reversed directions start from the far edge less the far margin and step back toward 0.
    int x = orientation == kRightToLeft ? size_.width - margin_.right : 0;
    int y = orientation == kBottomToTop ? size_.height - margin_.bottom : 0;
    // Iterates a copy of the list, so each child stays referenced for the whole loop.
    const std::vector<Ptr> children = children_;
    for (const Ptr& child : children) {
        if (!child->hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible) || child->isOutOfFlow())
            continue;
        const Margins& outer = child->outerMargin_;
        // The reversed cases place and step using the size recorded before the setters run.
        const WidgetSize before = child->size_;
        switch (orientation) {
            case kLeftToRight:
                child->setPosition(GP::Point{x + outer.left, outer.top});
                child->setHeight(crossHeight - outer.top - outer.bottom);
                // Steps past the child's size after clamping. Example: x 0, outer left 2 and right
                // 3, width 40, spacing 4: the child goes at x 2 and the next starts at 49.
                x += outer.left + outer.right + child->size_.width + spacing;
                break;
            case kTopToBottom:
                child->setPosition(GP::Point{outer.left, y + outer.top});
                child->setWidth(crossWidth - outer.left - outer.right);
                y += outer.top + outer.bottom + child->size_.height + spacing;
                break;
            case kBottomToTop:
                // Kept as built: the running coordinate starts at the box edge less the bottom margin,
                // not at the content edge.
                child->setPosition(GP::Point{outer.left, y - before.height - outer.bottom});
                child->setWidth(crossWidth - outer.left - outer.right);
                y -= outer.bottom + outer.top + before.height + spacing;
                break;
            case kRightToLeft:
                // Example: width 200 and right margin 10 start x at 190. A child 40 wide with
                // outer right 3 and left 0 and spacing 4 goes at 147, and x becomes 143.
                child->setPosition(GP::Point{x - before.width - outer.right, outer.top});
                child->setHeight(crossHeight - outer.top - outer.bottom);
                x -= outer.right + outer.left + before.width + spacing;
                break;
        }
    }
}

// Converts widget coordinates to pane coordinates by adding the absolute position and scroll
// offset. The result is passed to the pane for window mapping only when a pane is set.
GP::Point Widget::mapToPane(const GP::Point& point) const {
    const GP::Point mapped{point.x + absolutePosition_.x + contentOffset_.x,
                           point.y + absolutePosition_.y + contentOffset_.y};
    return pane_ ? pane_->mapToWindow(mapped) : mapped;
}

}  // namespace HV::GWD
