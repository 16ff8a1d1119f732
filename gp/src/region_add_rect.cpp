// Adding one rectangle to a region in place: the bands the rectangle reaches are split where it
// starts and ends inside them and its x range is merged into each; the rows it covers between and
// below the bands become new one-rectangle bands. Equal neighbouring bands are joined only where
// this walk makes it cheap, so the result is banded but not always in its canonical form.

#include <gp/region.h>

#include <algorithm>

#include "region_editor.h"
#include "region_node_pool.h"

namespace HV::GP {

using DETAIL::NodeSession;
using DETAIL::RegionEditor;

namespace {

using Node = Region::Node;

class RectAdder {
public:
    RectAdder(Region& region, NodeSession& session) : region_(region), session_(session) {}

    void add(const Rect& rect) {
        const int32_t x0 = rect.x0, x1 = rect.x1, y1 = rect.y1;
        int32_t ry0 = rect.y0;     // top of the part of rect not yet added
        Node* previous = nullptr;  // start of the band before `band`, when known
        Node* band = firstBandReaching(ry0, previous);
        while (band) {
            Node* end = DETAIL::bandEnd(band);
            const int32_t by0 = band->y0, by1 = band->y1;
            if (ry0 >= by1) {
                previous = band;
                band = end;
                continue;
            }

            if (ry0 < by0) {
                // The rows above the band.
                const int32_t bottom = std::min(y1, by0);
                if (band->next == end && band->x0 == x0 && band->x1 == x1 && bottom == by0) {
                    band->y0 = ry0;
                    if (previous && previous->next == band && previous->x0 == x0 && previous->x1 == x1 &&
                        previous->y1 >= ry0) {
                        band->y0 = previous->y0;
                        removeNode(previous);
                        previous = nullptr;
                    }
                } else {
                    previous = newNode(band, x0, ry0, x1, bottom);
                }
                ry0 = by0;
                if (ry0 >= y1) return;
            }

            Node* work = band;
            Node* workEnd = end;
            if (!covers(band, end, x0, x1)) {
                if (by0 < ry0) {
                    splitBand(band, end, ry0);
                    previous = nullptr;
                }
                if (y1 < by1) {
                    work = splitBand(band, end, y1);
                    workEnd = band;
                }
                work = mergeRange(work, workEnd, x0, x1);
                if (previous && previous->y1 == work->y0 && sameXRanges(previous, work, workEnd)) {
                    const int32_t top = previous->y0;
                    for (Node* n = work; n != workEnd; n = n->next) n->y0 = top;
                    while (previous != work) {
                        Node* next = previous->next;
                        removeNode(previous);
                        previous = next;
                    }
                }
            }
            ry0 = work->y1;
            if (ry0 >= y1) return;
            previous = work;
            band = workEnd;
        }
        newNode(nullptr, x0, ry0, x1, y1);
    }

private:
    // The first band whose rows reach below y, and the start of the band before it. Bands lie in
    // order of rows, so the bands above y are a prefix of the list: it is skipped node by node
    // from whichever end is nearer, without working out bands on the way.
    Node* firstBandReaching(int32_t y, Node*& previous) {
        Node* head = RegionEditor::head(region_);
        Node* tail = RegionEditor::tail(region_);
        const Rect& bounds = RegionEditor::bounds(region_);
        Node* n;
        if (int64_t{y} - bounds.y0 <= int64_t{bounds.y1} - y) {
            n = head;
            while (n && n->y1 <= y) n = n->next;
        } else {
            if (tail->y1 <= y)
                n = nullptr;
            else
                for (n = tail; n->previous && n->previous->y1 > y; n = n->previous) {
                }
        }
        Node* last = n ? n->previous : tail;  // last node of the band before
        previous = last;
        while (previous && previous->previous && previous->previous->y0 == last->y0)
            previous = previous->previous;
        return n;
    }

    static bool covers(const Node* band, const Node* end, int32_t x0, int32_t x1) {
        for (const Node* r = band; r != end; r = r->next)
            if (r->x0 <= x0 && r->x1 >= x1) return true;
        return false;
    }

    // Whether the band starting at `previous` (which ends where `band` starts) has the same x
    // ranges as the band [band, end).
    static bool sameXRanges(const Node* previous, const Node* band, const Node* end) {
        const Node* p = previous;
        const Node* b = band;
        for (; p != band && b != end; p = p->next, b = b->next)
            if (p->x0 != b->x0 || p->x1 != b->x1) return false;
        return p == band && b == end;
    }

    Node* newNode(Node* before, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        Node* n = session_.take();
        RegionEditor::set(n, x0, y0, x1, y1);
        RegionEditor::insertBefore(region_, before, n);
        return n;
    }

    void removeNode(Node* n) {
        RegionEditor::unlink(region_, n);
        session_.give(n);
    }

    // Puts in front of the band [first, end) a copy of its rectangles with the rows [first->y0, y)
    // and lets the band itself start at y. Returns the copy's first node. All nodes are taken
    // before anything is linked, so a failing pool leaves the band as it was.
    Node* splitBand(Node* first, Node* end, int32_t y) {
        Node* copyHead = nullptr;
        Node* copyTail = nullptr;
        int n = 0;
        try {
            for (const Node* r = first; r != end; r = r->next, ++n) {
                Node* c = session_.take();
                RegionEditor::set(c, r->x0, r->y0, r->x1, y);
                c->previous = copyTail;
                c->next = nullptr;
                if (copyTail)
                    copyTail->next = c;
                else
                    copyHead = c;
                copyTail = c;
            }
        } catch (...) {
            session_.giveChain(copyHead, copyTail);
            throw;
        }
        copyHead->previous = first->previous;
        if (first->previous)
            first->previous->next = copyHead;
        else
            RegionEditor::head(region_) = copyHead;
        copyTail->next = first;
        first->previous = copyTail;
        RegionEditor::count(region_) += n;
        for (Node* r = first; r != end; r = r->next) r->y0 = y;
        return copyHead;
    }

    // Merges [x0, x1) into the band [band, end); returns the band's (possibly new) first node.
    Node* mergeRange(Node* band, Node* end, int32_t x0, int32_t x1) {
        Node* r = band;
        while (r != end && r->x1 < x0) r = r->next;
        if (r == end || x1 < r->x0) {
            Node* n = newNode(r, x0, band->y0, x1, band->y1);
            return r == band ? n : band;
        }
        r->x0 = std::min(r->x0, x0);
        r->x1 = std::max(r->x1, x1);
        while (r->next != end && r->next->x0 <= r->x1) {
            r->x1 = std::max(r->x1, r->next->x1);
            removeNode(r->next);
        }
        return band;
    }

    Region& region_;
    NodeSession& session_;
};

}  // namespace

void Region::addRect(const Rect& rect) {
    if (rect.isEmpty()) return;
    if (!head_ && bounds_.isEmpty()) {
        setRect(rect);
        return;
    }
    if (head_ == tail_ && !bounds_.isEmpty()) {
        if (bounds_.contains(rect)) return;
        if (rect.contains(bounds_)) {
            setRect(rect);
            return;
        }
    }

    NodeSession session;
    if (!head_) {
        count_ = 0;
        Node* n = session.take();
        RegionEditor::set(n, bounds_.x0, bounds_.y0, bounds_.x1, bounds_.y1);
        RegionEditor::insertBefore(*this, nullptr, n);
    }
    // Every step leaves a valid banded list, so a failing pool only loses part of the rectangle;
    // the bounds then follow what was really added.
    try {
        RectAdder(*this, session).add(rect);
    } catch (...) {
        recomputeBounds();
        throw;
    }
    bounds_.unionWith(rect);
}

}  // namespace HV::GP
