// The per-widget update step (attach, style, bounds, layout, timers), the repaint collection,
// the hit test and the painting of a subtree.
#include <gwd/widget.h>

#include <gwd/canvas.h>
#include <gwd/pane.h>

#include "style_manager_access.h"

namespace HV::GWD {

// Recursive per-frame step. A visible widget attaches, restyles, sorts, recomputes bounds, hands
// on timers, lays out, then updates its children. A hidden widget that is attached or on another
// pane is detached. Either way, the outline region is rebuilt from the children.
void Widget::update(Pane& pane, const GP::Rect& parentClip, GP::Region& dirty) {
    Ptr parent = getParent();
    if (flags_ & WidgetFlag::kVisible) {
        if (!(flags_ & WidgetFlag::kAttached)) attach(&pane, true, false);
        if (parent)
            setFlag(WidgetFlag::kAncestorsEnabled,
                    parent->hasFlags(WidgetFlag::kEnabled | WidgetFlag::kAncestorsEnabled));
        if (flags_ & WidgetFlag::kStyleDirty) applyStyle();
        sortZOrder();
        // exchange consumes the pending flag, so one request causes one layout.
        const bool layoutWasPending = layoutPending_.exchange(0) != 0;
        // Bounds are also recomputed when the parent moved during this pass. kMoved then passes
        // the move on to this widget's children and is cleared once they are done. Dirty areas are
        // collected only for this widget's own layout.
        if (layoutWasPending || (parent && (parent->flags_ & WidgetFlag::kMoved))) {
            computeBounds(parentClip, layoutWasPending ? &dirty : nullptr);
            flags_ |= WidgetFlag::kMoved;
        }
        if (pendingTimer_ != 0) {
            pane.setTimer(this, pendingTimer_);
            pendingTimer_ = 0;
        }
        // Children are laid out after this widget's bounds are set, so they see its current size.
        if (layoutWasPending) layoutChildren();
        const GP::Rect childClip = contentClip();
        const std::vector<Ptr> children = children_;
        for (const Ptr& child : children) child->update(pane, childClip, dirty);
        onUpdated();
        flags_ &= ~WidgetFlag::kMoved;
    } else if ((flags_ & WidgetFlag::kAttached) || pane_ != &pane) {
        // Focus inside a hidden subtree moves to the parent before detaching.
        if (parent && containsFocus()) parent->focus();
        attach(&pane, false, false);
    }
    outlineRegion_.clear();
    GP::Region childRegion;
    for (const Ptr& child : children_) {
        childRegion.clear();
        if (child->getRegion(childRegion)) outlineRegion_.combine(outlineRegion_, childRegion);
    }
}

// A pane change marks the style dirty. When attaching, only visible children follow; when
// detaching, all children do. onAttach runs before onAttachChanged.
void Widget::attach(Pane* pane, bool attached, bool fromParent) {
    if (pane_ != pane) {
        pane_ = pane;
        flags_ |= WidgetFlag::kStyleDirty;
        if (StyleSheetManager* manager = styleSheetManager()) manager->dropFromSheets(this);
    }
    if (fromParent) {
        setFlag(WidgetFlag::kAncestorsVisible, attached);
        if (inPopupLayer_) {
            if (pane_) pane_->requestRepaint();
            repaintFlags_.fetch_or(0xFFFFFFFFu);
        }
    } else if (attached) {
        if (Ptr parent = getParent())
            setFlag(WidgetFlag::kAncestorsVisible,
                    parent->hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible));
    }
    if (hasFlags(WidgetFlag::kAttached) != attached) {
        if (!attached && containsFocus()) {
            pane_->setInputWidget(nullptr);
            pane_->clearFocus();
        }
        setFlag(WidgetFlag::kAttached, attached);
        onAttach(attached);
        onAttachChanged(attached);
    }
    const std::vector<Ptr> children = children_;
    for (const Ptr& child : children)
        if (!attached || (child->flags_ & WidgetFlag::kVisible)) child->attach(pane, attached, true);
}

// Popups keep their full box because they are not clipped by the parent. Both the new and the old
// clip go into dirty, so the vacated area repaints too. Example: {0,0,10,10} moving to {5,0,15,10}
// adds both rectangles.
void Widget::computeBounds(const GP::Rect& parentClip, GP::Region* dirty) {
    Ptr parent = getParent();
    if (parent) {
        const GP::Point origin = parent->contentOrigin();
        absolutePosition_ = GP::Point{origin.x + position_.x, origin.y + position_.y};
    } else {
        absolutePosition_ = GP::Point{};
    }
    GP::Rect clip = box();
    if (!inPopupLayer_) clip.intersect(parentClip);
    if (clip.isEmpty()) clip = GP::Rect{};
    if (clip == clipRect_) return;
    if (dirty) {
        if (!clip.isEmpty()) dirty->combine(*dirty, GP::Region(clip));
        if (!clipRect_.isEmpty()) dirty->combine(*dirty, GP::Region(clipRect_));
    }
    clipRect_ = clip;
}

// Flags choose the shape: the clip, the content clip, or the union of the children's regions.
// Returns whether the shape is non-empty.
bool Widget::getRegion(GP::Region& out) const {
    if (flags_ & WidgetFlag::kOutlineIsClip) {
        out.setRect(clipRect_);
    } else if (flags_ & WidgetFlag::kOutlineIsContent) {
        out.setRect(contentClip());
    } else {
        outlineRegion_.copyTo(out);
    }
    return !out.isEmpty();
}

// Base version reports shape 0. collectRepaint treats 1 as the whole box and 2 as the
// widget-relative region written to the first argument.
int Widget::getRepaintShape(GP::Region&, std::uint32_t) {
    return 0;
}

// Shape 0 with any taken bits adds the whole box. The children are then cleared rather than
// collected.
void Widget::collectRepaint(GP::Region& dirty) {
    const std::uint32_t taken = repaintFlags_.exchange(0);
    GP::Region scratch;
    const int shape = getRepaintShape(scratch, taken);
    bool covered = false;
    const GP::Rect whole = box();
    if (shape == 1 || (shape == 0 && taken != 0)) {
        if (!whole.isEmpty()) dirty.combine(dirty, GP::Region(whole));
        covered = true;
    } else if (shape == 2) {
        scratch.offset(absolutePosition_.x, absolutePosition_.y);
        dirty.combine(dirty, scratch);
    } else if (!dirtyRegion_.isEmpty()) {
        // dirtyRegion_ holds coordinates relative to this widget, so it is offset by the absolute
        // position before merging.
        GP::Region moved(dirtyRegion_);
        moved.offset(absolutePosition_.x, absolutePosition_.y);
        dirty.combine(dirty, moved);
    }
    dirtyRegion_.clear();
    for (const Ptr& child : children_) {
        // A child is skipped only when neither its visible nor its attached bit is set.
        if (!(child->flags_ & (WidgetFlag::kVisible | WidgetFlag::kAttached))) continue;
        if (covered)
            child->clearRepaintOfSubtree();
        else
            child->collectRepaint(dirty);
    }
}

void Widget::clearRepaintOfSubtree() {
    repaintFlags_.store(0);
    dirtyRegion_.clear();
    for (const Ptr& child : children_)
        if (child->flags_ & (WidgetFlag::kVisible | WidgetFlag::kAttached)) child->clearRepaintOfSubtree();
}

// The point is in pane coordinates. A 1x1 probe tests it against the clip. Children are tried from
// the highest z-index down. hitTestFunction gets widget-relative coordinates, and returning false
// makes this widget miss.
Widget::Ptr Widget::hitTest(const GP::Point& point) {
    const GP::Rect probe{point.x, point.y, point.x + 1, point.y + 1};
    if (!clipRect_.contains(probe)) return Ptr();
    if (!hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible | WidgetFlag::kDisplayed |
                  WidgetFlag::kEnabled | WidgetFlag::kAncestorsEnabled))
        return Ptr();
    sortZOrder();
    const std::vector<Ptr> order = zOrder_;
    for (auto child = order.rbegin(); child != order.rend(); ++child)
        if (Ptr hit = (*child)->hitTest(point)) return hit;
    if (hitTestFunction &&
        !hitTestFunction(GP::Point{point.x - absolutePosition_.x, point.y - absolutePosition_.y}))
        return Ptr();
    return sharedFromThis();
}

void Widget::paintPhase(Canvas& canvas, const GP::Region& dirty, int phase) {
    PaintContext context{&canvas, &dirty, &clipRect_, phase};
    // With the origin at the absolute position, paint draws in widget coordinates. The origin and
    // clip are reset after each phase.
    canvas.setOrigin(absolutePosition_);
    paint(context);
    canvas.resetClip();
    canvas.resetOrigin();
}

void Widget::draw(Canvas& canvas, const GP::Region& dirty) {
    if (clipRect_.isEmpty() ||
        !hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible | WidgetFlag::kDisplayed))
        return;
    if (flags_ & WidgetFlag::kPaintBeforeChildren) paintPhase(canvas, dirty, PaintContext::kBeforeChildren);
    sortZOrder();
    const std::vector<Ptr> order = zOrder_;
    for (const Ptr& child : order) {
        if (child->inPopupLayer_ || child->clipRect_.isEmpty()) continue;
        // Popup children are skipped here. Children are drawn in ascending z order, and only when
        // the dirty region reaches their clip.
        if (dirty.testRect(child->clipRect_) != GP::Region::eOutside) child->draw(canvas, dirty);
    }
    if (flags_ & WidgetFlag::kPaintAfterChildren) paintPhase(canvas, dirty, PaintContext::kAfterChildren);
}

}  // namespace HV::GWD
