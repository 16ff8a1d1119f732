#pragma once

// The band merge behind union and intersection: both inputs are walked band by band; rows that
// only one input covers are copied when that input's keep flag is set, rows both cover go to an
// overlap callback that writes the result's rectangles for that row range. Every band written is
// joined with the band before it when the two are adjacent and have the same x ranges, so the
// result is always in its canonical form.

#include <algorithm>

#include "conditional_moves.h"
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
    ~BandBuilder() {
        if (tail_ != &anchor_) session_.giveChain(anchor_.next, tail_);
        session_.giveChain(spare_, spareTail_);
    }
    BandBuilder(const BandBuilder&) = delete;
    BandBuilder& operator=(const BandBuilder&) = delete;

    // Takes the region's nodes as spare ones and leaves it empty.
    void reuse(Region& r) {
        Node* first = RegionEditor::head(r);
        if (first) recycle(first, RegionEditor::tail(r));
        RegionEditor::head(r) = RegionEditor::tail(r) = nullptr;
        RegionEditor::count(r) = 0;
        RegionEditor::bounds(r) = Rect{};
    }

    void beginBand() {
        mark_ = tail_;
        markCount_ = count_;
    }

    // The new node's next link is set by the next append or by install().
    void append(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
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

    void endBand() {
        const int n = count_ - markCount_;
        if (n == 0) return;
        Node* band = mark_->next;
        minX_ = std::min(minX_, band->x0);
        maxX_ = std::max(maxX_, tail_->x1);
        if (previous_ && previousCount_ == n && previous_->y1 == band->y0 &&
            sameXRanges(previous_, band, n)) {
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

    // Appends a copy of the band that starts at `first` with the row range [y0, y1) as one band;
    // returns the node after the band.
    const Node* copyBand(const Node* first, int32_t y0, int32_t y1) {
        beginBand();
        const int32_t bandY0 = first->y0;
        const Node* r = first;
        for (; r && r->y0 == bandY0; r = following(r)) append(r->x0, y0, r->x1, y1);
        endBand();
        return r;
    }

    // Appends every band from `first` to the end of its list.
    void copyRest(const Node* first) {
        while (first) {
            const int32_t y0 = first->y0, y1 = first->y1;
            beginBand();
            for (; first && first->y0 == y0; first = following(first)) append(first->x0, y0, first->x1, y1);
            endBand();
        }
    }

    // Gives the result to `dst`, whose own nodes go back to the pool.
    void install(Region& dst) {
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
    friend class BandWriter;

    Node* take() {
        Node* n = spare_;
        if (!n) return session_.take();
        spare_ = following(n);
        return n;
    }

    // `first` to `last` linked through next.
    void recycle(Node* first, Node* last) {
        last->next = spare_;
        if (!spare_) spareTail_ = last;
        spare_ = first;
    }

    // The previous band ends right before `band`; both have n nodes.
    static bool sameXRanges(const Node* previous, const Node* band, int n) {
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

// Appends to a builder from locals. Written nodes hold pointers of the same type as the builder's
// end and spare list, so the compiler would send those through memory around every node written;
// an overlap callback appends through a writer, which hands them back when it ends.
class BandWriter {
public:
    using Node = RegionNode;

    explicit BandWriter(BandBuilder& out)
        : out_(out), tail_(out.tail_), spare_(out.spare_), count_(out.count_) {}
    ~BandWriter() {
        out_.tail_ = tail_;
        out_.spare_ = spare_;
        out_.count_ = count_;
    }
    BandWriter(const BandWriter&) = delete;
    BandWriter& operator=(const BandWriter&) = delete;

    void append(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        Node* n = spare_;
        if (n)
            spare_ = following(n);
        else
            n = out_.session_.take();
        n->x0 = x0;
        n->y0 = y0;
        n->x1 = x1;
        n->y1 = y1;
        n->previous = tail_;
        tail_->next = n;
        tail_ = n;
        ++count_;
    }

    // Union of two rows for LargeUnionBands. Which band holds the next rectangle, and whether that
    // rectangle leaves a gap after the running one, are as good as random on real inputs, so both
    // choices select values instead of branching: a mispredicted branch costs more than the few
    // instructions done in its stead. The running rectangle is written on every step into the
    // node that will hold it, the next spare one, which joins the list once a gap closes the run.
    // Spare nodes are linked in the order they are used, so joining one writes only its back link.
    [[gnu::noinline]] void unionRow(const Node* a, const Node* b, int32_t y0, int32_t y1, const Node*& aStop,
                                    const Node*& bStop) {
        constexpr int32_t kDone = INT32_MAX;  // no rectangle starts there: x0 < x1 <= INT32_MAX
        int32_t ax = a->x0, bx = b->x0;
        int32_t end = std::min(ax, bx);
        // w is the node the running rectangle is written to; the spare list always holds a node
        // after it, so the node for the next run can be linked back to w before it is known to
        // be needed.
        if (!spare_) spare_ = fresh(tail_);  // where a failing pool finds it
        Node* w = spare_;
        tail_->next = w;
        w->previous = tail_;
        w->x0 = end;
        w->y0 = y0;
        w->y1 = y1;
        Node* after = following(w);
        if (!after) after = fresh(w);
        int count = count_;
        for (;;) {
            // The next rectangle: A's when its x0 is smaller, else B's.
            const Node* r;
            int32_t x0;
            nextRect(ax, bx, a, b, r, x0);
            if (x0 == kDone) break;
            const int32_t x1 = r->x1;
            const Node* n = following(r);
            if (!n) n = &kListEnd;
            const int32_t nextX = n->y0 == r->y0 ? n->x0 : kDone;
            stepBand(ax, bx, a, b, n, nextX);

            // A gap before it closes the running rectangle, which then stays in the list, and the
            // next run starts in `after`.
            w->x1 = end;
            after->x0 = x0;
            after->y0 = y0;
            after->y1 = y1;
            after->previous = w;
            const bool gap = closeRun(x0, end, w, after);
            count += gap;
            end = std::max(end, x1);  // after a gap x1 > x0 > end
            after = following(w);
            if (!after) [[unlikely]]
                after = fresh(w);
        }
        w->x1 = end;
        tail_ = w;
        spare_ = after;
        count_ = count + 1;
        aStop = a == &kListEnd ? nullptr : a;
        bStop = b == &kListEnd ? nullptr : b;
    }

private:
    // The next rectangle of the two bands, A's (with its x0) when ax < bx, else B's.
    [[gnu::always_inline]] static void nextRect(int32_t ax, int32_t bx, const Node* a, const Node* b,
                                                const Node*& r, int32_t& x0) {
        selectLess(ax, bx, a, b, r, x0);
    }

    // The band whose rectangle was taken (A when ax < bx) moves on to `next`, whose x0 is nextX.
    [[gnu::always_inline]] static void stepBand(int32_t& ax, int32_t& bx, const Node*& a, const Node*& b,
                                                const Node* next, int32_t nextX) {
        advanceLess(ax, bx, a, b, next, nextX);
    }

    // When x0 lies beyond end the running rectangle, written into w, is complete: it stays in the
    // list, and `after` holds the next run.
    [[gnu::always_inline]] static bool closeRun(int32_t x0, int32_t end, Node*& w, Node* after) {
        return replaceIfGreater(x0, end, w, after);
    }

    // A node from the pool linked behind `last`, for when the spare ones have run out. It joins
    // the spare list, which it now ends.
    [[gnu::noinline]] Node* fresh(Node* last) {
        Node* n = out_.session_.take();
        n->next = nullptr;
        last->next = n;
        out_.spareTail_ = n;
        return n;
    }

    // Stands for the end of a list in the union walk: no row can hold a rectangle that starts at
    // INT32_MAX, so a band stepped off its list's end reads as exhausted without a test for null.
    static constexpr Node kListEnd{nullptr, nullptr, INT32_MAX, 0, INT32_MAX, 0};

    BandBuilder& out_;
    Node* tail_;
    Node* spare_;
    int count_;
};

// Where the band that `stop` lies in (or ends at) ends: a walk over a band stops inside it or at
// the first node after it, and only in the first case is there more to walk.
inline const RegionNode* endOfBand(const RegionNode* stop, int32_t bandY0) {
    return stop && stop->y0 == bandY0 ? bandEnd(stop) : stop;
}

// Both lists must hold at least one node. A region without a list takes part as the single node
// of its bounds (see listOf).
//
// A band's end is not looked for ahead of time: the copies and the overlap callback walk each band
// anyway and tell where they stopped, so most bands are walked once per use and not once more to
// find their end.
template <bool keepA, bool keepB, class Overlap>
[[gnu::always_inline]] inline void bandMerge(BandBuilder& out, const RegionNode* a, const RegionNode* b,
                                             Overlap overlap) {
    const RegionNode* aStop = a;  // where the last walk over A's current band stopped
    const RegionNode* bStop = b;
    int32_t ybot = std::min(a->y0, b->y0);
    for (;;) {
        const int32_t aY0 = a->y0, aY1 = a->y1, bY0 = b->y0, bY1 = b->y1;
        int32_t ytop;
        if (aY0 < bY0) {
            if constexpr (keepA) {
                const int32_t top = std::max(aY0, ybot), bot = std::min(aY1, bY0);
                if (top < bot) aStop = out.copyBand(a, top, bot);
            }
            ytop = bY0;
        } else if (bY0 < aY0) {
            if constexpr (keepB) {
                const int32_t top = std::max(bY0, ybot), bot = std::min(bY1, aY0);
                if (top < bot) bStop = out.copyBand(b, top, bot);
            }
            ytop = aY0;
        } else {
            ytop = aY0;
        }

        ybot = std::min(aY1, bY1);
        if (ytop < ybot) {
            out.beginBand();
            overlap(out, a, b, ytop, ybot, aStop, bStop);
            out.endBand();
        }

        if (aY1 == ybot) aStop = a = endOfBand(aStop, aY0);
        if (bY1 == ybot) bStop = b = endOfBand(bStop, bY0);
        if (!a || !b) break;
    }

    if (keepA && a) out.copyRest(out.copyBand(a, std::max(a->y0, ybot), a->y1));
    if (keepB && b) out.copyRest(out.copyBand(b, std::max(b->y0, ybot), b->y1));
}

// Union of two rows: rectangles in order of x0 (B's first on a tie), overlapping or touching
// ones joined. Both bands are walked to their ends.
struct UnionBands {
    void operator()(BandBuilder& builder, const RegionNode* a, const RegionNode* b, int32_t y0, int32_t y1,
                    const RegionNode*& aStop, const RegionNode*& bStop) const {
        BandWriter out(builder);
        const int32_t aY0 = a->y0, bY0 = b->y0;
        auto inA = [aY0](const RegionNode* r) { return r && r->y0 == aY0; };
        auto inB = [bY0](const RegionNode* r) { return r && r->y0 == bY0; };
        int32_t start, end;
        if (a->x0 < b->x0) {
            start = a->x0;
            end = a->x1;
            a = following(a);
        } else {
            start = b->x0;
            end = b->x1;
            b = following(b);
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
        // Only the band just stepped on can have run out.
        if (inA(a) && inB(b)) {
            for (;;) {
                if (a->x0 < b->x0) {
                    take(a);
                    a = following(a);
                    if (!inA(a)) break;
                } else {
                    take(b);
                    b = following(b);
                    if (!inB(b)) break;
                }
            }
        }
        for (; inA(a); a = following(a)) take(a);
        for (; inB(b); b = following(b)) take(b);
        out.append(start, y0, end, y1);
        aStop = a;
        bStop = b;
    }
};

// The same union for large regions. Their rows are long, and which band holds the next rectangle
// and whether it leaves a gap are there as good as random, so the walk selects values instead of
// branching (see BandWriter::unionRow). On small regions the branches mostly go as predicted and
// the plain walk above, with less work per rectangle, is faster.
struct LargeUnionBands {
    void operator()(BandBuilder& builder, const RegionNode* a, const RegionNode* b, int32_t y0, int32_t y1,
                    const RegionNode*& aStop, const RegionNode*& bStop) const {
        BandWriter out(builder);
        out.unionRow(a, b, y0, y1, aStop, bStop);
    }

    // Nodes in both operands from which a union is large.
    static constexpr int kMinNodes = 4096;
};

// The region's list, or its bounds as a one-node list when it has none.
inline const Region::Node* listOf(const Region& r, Region::Node& scratch) {
    if (r.head()) return r.head();
    const Rect& b = r.bounds();
    scratch = Region::Node{nullptr, nullptr, b.x0, b.y0, b.x1, b.y1};
    return &scratch;
}

// dst := the band merge of a and b.
template <bool keepA, bool keepB, class Overlap>
void mergeInto(Region& dst, const Region& a, const Region& b, Overlap overlap) {
    NodeSession session;
    BandBuilder out(session);
    // A destination that is not an operand is cleared first and its nodes are written over;
    // otherwise the result is built aside and installed at the end. Either way a failing pool
    // leaves the operands as they were.
    if (&dst != &a && &dst != &b) out.reuse(dst);
    Region::Node scratchA, scratchB;
    bandMerge<keepA, keepB>(out, listOf(a, scratchA), listOf(b, scratchB), overlap);
    out.install(dst);
}

// dst := a ∪ b through LargeUnionBands. Compiled apart from the other region operations, so that
// its walk does not change how the compiler lays out theirs.
void largeUnion(Region& dst, const Region& a, const Region& b);

// Intersection of two rows; stops when either band is exhausted.
struct IntersectBands {
    void operator()(BandBuilder& builder, const RegionNode* a, const RegionNode* b, int32_t y0, int32_t y1,
                    const RegionNode*& aStop, const RegionNode*& bStop) const {
        BandWriter out(builder);
        const int32_t aY0 = a->y0, bY0 = b->y0;
        for (;;) {
            const int32_t left = std::max(a->x0, b->x0);
            const int32_t right = std::min(a->x1, b->x1);
            if (left < right) out.append(left, y0, right, y1);
            const bool nextB = right == b->x1;
            if (right == a->x1) {
                a = following(a);
                if (!a || a->y0 != aY0) break;
            }
            if (nextB) {
                b = following(b);
                if (!b || b->y0 != bY0) break;
            }
        }
        // A band left at a node it had finished with is still inside that band.
        aStop = a;
        bStop = b;
    }
};

}  // namespace HV::GP::DETAIL
