#include <gp/region.h>

#include <algorithm>

#include "region_band_merge.h"
#include "region_editor.h"
#include "region_node_pool.h"

namespace HV::GP {

using DETAIL::BandBuilder;
using DETAIL::NodeSession;
using DETAIL::RegionEditor;

using DETAIL::mergeInto;

void Region::acquirePool() {
    DETAIL::RegionNodePool::instance().acquire();
}

void Region::releasePool() {
    DETAIL::RegionNodePool::instance().release();
}

Region::~Region() {
    freeRects();
}

void Region::freeRects() {
    if (!head_) {
        count_ = 0;
        return;
    }
    NodeSession session;
    RegionEditor::dropList(session, *this);
    count_ = 0;
}

void Region::clear() {
    freeRects();
    bounds_ = Rect{};
}

void Region::releaseNodes() {
    if (!head_) return;
    NodeSession session;
    RegionEditor::dropList(session, *this);
}

void Region::setRect(const Rect& rect) {
    freeRects();
    bounds_ = rect.isEmpty() ? Rect{} : rect;
}

void Region::copyTo(Region& dst) const {
    if (&dst == this) return;
    if (!head_ || head_ == tail_) {
        dst.setRect(bounds_);
        return;
    }

    NodeSession session;
    // Take the missing nodes first: if the pool fails, dst is still untouched.
    int have = 0;
    for (const Node* d = dst.head_; d && have < count_; d = d->next) ++have;
    Node* extraHead = nullptr;
    Node* extraTail = nullptr;
    try {
        for (int i = have; i < count_; ++i) {
            Node* n = session.take();
            n->next = nullptr;
            n->previous = extraTail;
            if (extraTail)
                extraTail->next = n;
            else
                extraHead = n;
            extraTail = n;
        }
    } catch (...) {
        session.giveChain(extraHead, extraTail);
        throw;
    }

    const Node* src = head_;
    Node* d = dst.head_;
    Node* lastWritten = nullptr;
    for (; src && d; src = src->next, lastWritten = d, d = d->next)
        RegionEditor::set(d, src->x0, src->y0, src->x1, src->y1);
    if (src) {
        // dst ran out: append the extra nodes.
        extraHead->previous = lastWritten;
        if (lastWritten)
            lastWritten->next = extraHead;
        else
            dst.head_ = extraHead;
        dst.tail_ = extraTail;
        for (Node* e = extraHead; src; src = src->next, e = e->next)
            RegionEditor::set(e, src->x0, src->y0, src->x1, src->y1);
    } else if (d) {
        // dst had more: return the surplus.
        session.giveChain(d, dst.tail_);
        dst.tail_ = lastWritten;
        lastWritten->next = nullptr;
    }
    dst.count_ = count_;
    dst.bounds_ = bounds_;
}

void Region::moveFrom(Region& source) {
    if (&source == this) return;
    if (source.isSimple()) {
        setRect(source.bounds_);
        source.clear();
        return;
    }
    freeRects();
    RegionEditor::takeList(*this, source);
}

bool Region::offset(int32_t dx, int32_t dy) {
    if (isEmpty() && !head_) return true;
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(int64_t{bounds_.x0} + dx) || !fits(int64_t{bounds_.x1} + dx) ||
        !fits(int64_t{bounds_.y0} + dy) || !fits(int64_t{bounds_.y1} + dy))
        return false;
    // Every node lies inside the bounds, so none can overflow either.
    bounds_.x0 += dx;
    bounds_.x1 += dx;
    bounds_.y0 += dy;
    bounds_.y1 += dy;
    for (Node* n = head_; n; n = n->next) {
        n->x0 += dx;
        n->x1 += dx;
        n->y0 += dy;
        n->y1 += dy;
    }
    return true;
}

// The band merge is inlined here; a fixed alignment keeps its speed from depending on where the
// linker happens to place the function.
[[gnu::aligned(64)]] void Region::combine(const Region& a, const Region& b) {
    if (&a == &b || a.isEmpty()) {
        b.copyTo(*this);
        return;
    }
    if (b.isEmpty() || (a.isSimple() && a.bounds_.contains(b.bounds_))) {
        a.copyTo(*this);
        return;
    }
    if (b.isSimple() && b.bounds_.contains(a.bounds_)) {
        b.copyTo(*this);
        return;
    }
    if (a.count_ + b.count_ >= DETAIL::LargeUnionBands::kMinNodes)
        DETAIL::largeUnion(*this, a, b);
    else
        mergeInto<true, true>(*this, a, b, DETAIL::UnionBands{});
}

[[gnu::aligned(64)]] void Region::intersect(const Region& a, const Region& b) {
    if (a.isEmpty() || b.isEmpty() || !a.bounds_.overlaps(b.bounds_)) {
        clear();
        return;
    }
    if (&a == &b) {
        a.copyTo(*this);
        return;
    }
    if (a.isSimple()) {
        if (b.isSimple()) {
            Rect r = a.bounds_;
            r.intersect(b.bounds_);
            setRect(r);
            return;
        }
        if (a.bounds_.contains(b.bounds_)) {
            b.copyTo(*this);
            return;
        }
    } else if (b.isSimple() && b.bounds_.contains(a.bounds_)) {
        a.copyTo(*this);
        return;
    }
    mergeInto<false, false>(*this, a, b, DETAIL::IntersectBands{});
}

void Region::recomputeBounds() {
    if (!head_) {
        if (bounds_.isEmpty()) bounds_ = Rect{};
        return;
    }
    Rect b{head_->x0, head_->y0, head_->x1, head_->y1};
    for (const Node* n = head_->next; n; n = n->next) {
        b.x0 = std::min(b.x0, n->x0);
        b.y0 = std::min(b.y0, n->y0);
        b.x1 = std::max(b.x1, n->x1);
        b.y1 = std::max(b.y1, n->y1);
    }
    bounds_ = b;
}

void Region::removeNode(Node* node) {
    RegionEditor::unlink(*this, node);
    NodeSession session;
    session.give(node);
}

}  // namespace HV::GP
