// Read-only questions to a region: how a rectangle lies in it, which nodes meet a rectangle, and
// the clipped walk over its rectangles.

#include <gp/region.h>

namespace HV::GP {

Region::eTest Region::testRect(const Rect& rect) const {
    if (bounds_.isEmpty() || rect.isEmpty() || !rect.overlaps(bounds_)) return eOutside;
    if (isSimple()) return bounds_.contains(rect) ? eInside : ePartly;

    int32_t ry = rect.y0;  // rows above ry are known to be covered
    bool partIn = false, partOut = false;
    for (const Node* n = head_; n; n = n->next) {
        if (n->y1 <= ry) continue;
        if (n->y0 > ry) {
            partOut = true;  // rows above this band are missed
            if (partIn || n->y0 >= rect.y1) break;
            ry = n->y0;
        }
        if (n->x1 <= rect.x0) continue;
        if (n->x0 > rect.x0) {
            partOut = true;  // columns left of this node are missed
            if (partIn) break;
        }
        if (n->x0 < rect.x1) {
            partIn = true;
            if (partOut) break;
        }
        // Rectangles of a band neither touch nor overlap, so a node that does not reach the
        // rect's right edge leaves part of this row uncovered.
        if (n->x1 < rect.x1) break;
        ry = n->y1;
        if (ry >= rect.y1) break;
    }
    if (!partIn) return eOutside;
    return ry < rect.y1 ? ePartly : eInside;
}

const Region::Node* Region::findIntersecting(const Node* after, const Rect& rect) const {
    for (const Node* n = after ? after->next : head_; n; n = n->next) {
        if (n->y1 <= rect.y0) continue;
        if (n->y0 >= rect.y1) return nullptr;
        if (n->x0 < rect.x1 && rect.x0 < n->x1) return n;
        if (n->x0 >= rect.x1 && n->y1 >= rect.y1) return nullptr;  // right of it, in its last band
    }
    return nullptr;
}

Region::RectIterator::RectIterator(const Region& region, const Rect& clip, int32_t originX, int32_t originY)
    : region_(&region), simple_(region.isSimple()), clip_(clip), originX_(originX), originY_(originY) {
    const Rect& bounds = region.bounds();
    if (clip.isEmpty() || bounds.isEmpty() || !clip.overlaps(bounds)) return;
    if (simple_) {
        state_ = eClippedNodes;
    } else if (clip.contains(bounds)) {
        node_ = region.head();
        state_ = node_ ? eEveryNode : eFinished;
    } else {
        node_ = region.findIntersecting(nullptr, clip);
        state_ = node_ ? eClippedNodes : eFinished;
    }
}

bool Region::RectIterator::next(Rect& out) {
    if (state_ == eFinished) return false;
    Rect r = clip_;
    r.intersect(simple_ ? region_->bounds() : node_->rect());
    if (!r.isEmpty()) {
        // Computed wide: an origin far from the rectangle must not overflow; such a rectangle
        // cannot be expressed and comes out empty.
        const int64_t x0 = int64_t{r.x0} - originX_, x1 = int64_t{r.x1} - originX_;
        const int64_t y0 = int64_t{r.y0} - originY_, y1 = int64_t{r.y1} - originY_;
        auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
        if (fits(x0) && fits(x1) && fits(y0) && fits(y1))
            r = Rect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
        else
            r = Rect{};
    }
    out = r;

    if (simple_) {
        state_ = eFinished;
    } else {
        node_ = state_ == eEveryNode ? node_->next : region_->findIntersecting(node_, clip_);
        if (!node_) state_ = eFinished;
    }
    return true;
}

}  // namespace HV::GP
