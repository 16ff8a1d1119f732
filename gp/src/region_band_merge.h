#pragma once

// The band merge behind union and intersection: both inputs are walked band by band; rows that
// only one input covers are copied when that input's keep flag is set, rows both cover go to an
// overlap callback that writes the result's rectangles for that row range. Every band written is
// joined with the band before it when the two are adjacent and have the same x ranges, so the
// result is always in its canonical form.

#include <algorithm>

#include "region_editor.h"

namespace HV::GP::DETAIL {

// Builds a node list at its end, band by band, joining equal neighbouring bands as it goes.
// Nodes are written into spare nodes first (the destination's old list, bands dropped by joining)
// and taken from the pool only when those run out. Nodes not handed over by install() go back to
// the pool when the builder ends.
class BandBuilder {
public:
    using Node = RegionNode;

    explicit BandBuilder(NodeSession& session) : session_(session) { anchor_.next = nullptr; }
    ~BandBuilder()
    {
        if (tail_ != &anchor_) session_.giveChain(anchor_.next, tail_);
        session_.giveChain(spare_, spareTail_);
    }
    BandBuilder(const BandBuilder&) = delete;
    BandBuilder& operator=(const BandBuilder&) = delete;

    // Takes the region's nodes as spare ones and leaves it empty.
    void reuse(Region& r)
    {
        Node* first = RegionEditor::head(r);
        if (first) recycle(first, RegionEditor::tail(r));
        RegionEditor::head(r) = RegionEditor::tail(r) = nullptr;
        RegionEditor::count(r) = 0;
        RegionEditor::bounds(r) = Rect{};
    }

    void beginBand()
    {
        mark_ = tail_;
        markCount_ = count_;
    }

    // The new node's next link is set by the next append or by install().
    void append(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        Node* n = take();
        n->x0 = x0;
        n->y0 = y0;
        n->x1 = x1;
        n->y1 = y1;
        n->previous = tail_;
        tail_->next = n;
        tail_ = n;
        ++count_;
    }

    void endBand()
    {
        const int n = count_ - markCount_;
        if (n == 0) return;
        Node* band = mark_->next;
        minX_ = std::min(minX_, band->x0);
        maxX_ = std::max(maxX_, tail_->x1);
        if (previous_ && previousCount_ == n && previous_->y1 == band->y0 && sameXRanges(previous_, band, n)) {
            const int32_t y1 = band->y1;
            for (Node* p = previous_; p != band; p = p->next) p->y1 = y1;
            Node* last = tail_;
            tail_ = band->previous;
            recycle(band, last);
            count_ -= n;
            return;
        }
        previous_ = band;
        previousCount_ = n;
    }

    // Appends a copy of the band [first, end) with the row range [y0, y1) as one band.
    void copyBand(const Node* first, const Node* end, int32_t y0, int32_t y1)
    {
        beginBand();
        for (const Node* r = first; r != end; r = r->next) append(r->x0, y0, r->x1, y1);
        endBand();
    }

    // Appends every band from `first` to the end of its list.
    void copyRest(const Node* first)
    {
        while (first) {
            const int32_t y0 = first->y0, y1 = first->y1;
            beginBand();
            for (; first && first->y0 == y0; first = first->next) append(first->x0, y0, first->x1, y1);
            endBand();
        }
    }

    // Gives the result to `dst`, whose own nodes go back to the pool.
    void install(Region& dst)
    {
        RegionEditor::dropList(session_, dst);
        if (tail_ == &anchor_) {
            RegionEditor::bounds(dst) = Rect{};
            RegionEditor::count(dst) = 0;
            return;
        }
        Node* head = anchor_.next;
        head->previous = nullptr;
        tail_->next = nullptr;
        RegionEditor::head(dst) = head;
        RegionEditor::tail(dst) = tail_;
        RegionEditor::count(dst) = count_;
        RegionEditor::bounds(dst) = Rect{minX_, head->y0, maxX_, tail_->y1};
        tail_ = &anchor_;
        count_ = 0;
    }

private:
    Node* take()
    {
        Node* n = spare_;
        if (!n) return session_.take();
        spare_ = n->next;
        return n;
    }

    // `first` to `last` linked through next.
    void recycle(Node* first, Node* last)
    {
        last->next = spare_;
        if (!spare_) spareTail_ = last;
        spare_ = first;
    }

    // The previous band ends right before `band`; both have n nodes.
    static bool sameXRanges(const Node* previous, const Node* band, int n)
    {
        for (; n > 0; --n, previous = previous->next, band = band->next)
            if (previous->x0 != band->x0 || previous->x1 != band->x1) return false;
        return true;
    }

    NodeSession& session_;
    Node anchor_;  // stands before the first node while building, so appending needs no test
    Node* tail_ = &anchor_;
    int count_ = 0;
    Node* mark_ = &anchor_;
    int markCount_ = 0;
    Node* previous_ = nullptr;
    int previousCount_ = 0;
    Node* spare_ = nullptr;
    Node* spareTail_ = nullptr;
    int32_t minX_ = INT32_MAX;
    int32_t maxX_ = INT32_MIN;
};

// Both lists must hold at least one node. A region without a list takes part as the single node
// of its bounds (see listOf).
template <bool keepA, bool keepB, class Overlap>
[[gnu::always_inline]] inline void bandMerge(BandBuilder& out, const RegionNode* a, const RegionNode* b, Overlap overlap)
{
    const RegionNode* aEnd = bandEnd(a);
    const RegionNode* bEnd = bandEnd(b);
    int32_t ybot = std::min(a->y0, b->y0);
    for (;;) {
        int32_t ytop;
        if (a->y0 < b->y0) {
            if constexpr (keepA) {
                const int32_t top = std::max(a->y0, ybot), bot = std::min(a->y1, b->y0);
                if (top < bot) out.copyBand(a, aEnd, top, bot);
            }
            ytop = b->y0;
        } else if (b->y0 < a->y0) {
            if constexpr (keepB) {
                const int32_t top = std::max(b->y0, ybot), bot = std::min(b->y1, a->y0);
                if (top < bot) out.copyBand(b, bEnd, top, bot);
            }
            ytop = a->y0;
        } else {
            ytop = a->y0;
        }

        ybot = std::min(a->y1, b->y1);
        if (ytop < ybot) {
            out.beginBand();
            overlap(out, a, aEnd, b, bEnd, ytop, ybot);
            out.endBand();
        }

        const bool nextA = a->y1 == ybot;
        const bool nextB = b->y1 == ybot;
        if (nextA) {
            a = aEnd;
            if (a) aEnd = bandEnd(a);
        }
        if (nextB) {
            b = bEnd;
            if (b) bEnd = bandEnd(b);
        }
        if (!a || !b) break;
    }

    if (keepA && a) {
        out.copyBand(a, aEnd, std::max(a->y0, ybot), a->y1);
        out.copyRest(aEnd);
    }
    if (keepB && b) {
        out.copyBand(b, bEnd, std::max(b->y0, ybot), b->y1);
        out.copyRest(bEnd);
    }
}

// Union of two rows: rectangles in order of x0 (B's first on a tie), overlapping or touching
// ones joined.
struct UnionBands {
    void operator()(BandBuilder& out, const RegionNode* a, const RegionNode* aEnd, const RegionNode* b,
                    const RegionNode* bEnd, int32_t y0, int32_t y1) const
    {
        int32_t start, end;
        if (a->x0 < b->x0) {
            start = a->x0;
            end = a->x1;
            a = a->next;
        } else {
            start = b->x0;
            end = b->x1;
            b = b->next;
        }
        auto take = [&](const RegionNode* r) {
            if (r->x0 <= end) {
                if (r->x1 > end) end = r->x1;
            } else {
                out.append(start, y0, end, y1);
                start = r->x0;
                end = r->x1;
            }
        };
        while (a != aEnd && b != bEnd) {
            if (a->x0 < b->x0) {
                take(a);
                a = a->next;
            } else {
                take(b);
                b = b->next;
            }
        }
        for (; a != aEnd; a = a->next) take(a);
        for (; b != bEnd; b = b->next) take(b);
        out.append(start, y0, end, y1);
    }
};

// Intersection of two rows.
struct IntersectBands {
    void operator()(BandBuilder& out, const RegionNode* a, const RegionNode* aEnd, const RegionNode* b,
                    const RegionNode* bEnd, int32_t y0, int32_t y1) const
    {
        while (a != aEnd && b != bEnd) {
            const int32_t left = std::max(a->x0, b->x0);
            const int32_t right = std::min(a->x1, b->x1);
            if (left < right) out.append(left, y0, right, y1);
            if (right == a->x1) a = a->next;
            if (right == b->x1) b = b->next;
        }
    }
};

} // namespace HV::GP::DETAIL
