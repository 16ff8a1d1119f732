#pragma once

// List surgery on a region's nodes, shared by the region operations. Nothing here keeps the band
// rules or the bounds; the callers do.

#include <gp/region.h>

#include "region_node_pool.h"

namespace HV::GP::DETAIL {

class RegionEditor {
public:
    using Node = RegionNode;

    static Node*& head(Region& r) { return r.head_; }
    static Node*& tail(Region& r) { return r.tail_; }
    static int& count(Region& r) { return r.count_; }
    static Rect& bounds(Region& r) { return r.bounds_; }

    // Returns every node of the list; the count is left to the caller.
    static void dropList(NodeSession& session, Region& r) {
        session.giveChain(r.head_, r.tail_);
        r.head_ = r.tail_ = nullptr;
    }

    // Hands the list over to `to` (whose own list must be empty) and leaves `from` empty.
    static void takeList(Region& to, Region& from) {
        to.head_ = from.head_;
        to.tail_ = from.tail_;
        to.count_ = from.count_;
        to.bounds_ = from.bounds_;
        from.head_ = from.tail_ = nullptr;
        from.count_ = 0;
        from.bounds_ = Rect{};
    }

    // Links `node` in front of `pos`, or at the end when `pos` is null.
    static void insertBefore(Region& r, Node* pos, Node* node) {
        node->next = pos;
        if (pos) {
            node->previous = pos->previous;
            pos->previous = node;
        } else {
            node->previous = r.tail_;
            r.tail_ = node;
        }
        if (node->previous)
            node->previous->next = node;
        else
            r.head_ = node;
        ++r.count_;
    }

    // Unlinks `node`; the caller returns it to the pool.
    static void unlink(Region& r, Node* node) {
        if (node->previous)
            node->previous->next = node->next;
        else
            r.head_ = node->next;
        if (node->next)
            node->next->previous = node->previous;
        else
            r.tail_ = node->previous;
        --r.count_;
    }

    static void set(Node* node, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        node->x0 = x0;
        node->y0 = y0;
        node->x1 = x1;
        node->y1 = y1;
    }
};

// The node after `n`. The pool hands nodes out in address order, so the next node is nearly always
// the adjacent slot. Answering with that address, computed without a load, once it has been seen
// to be right lets the processor run on down the list while the load of `next` is still on its
// way, instead of waiting for it at every node.
template <class N>
[[gnu::always_inline]] inline N* following(N* n) {
    N* const next = n->next;
    N* adjacent = n + 1;
    if (next == adjacent) [[likely]] {
        asm("" : "+r"(adjacent));  // or the compiler answers with the loaded value after all
        return adjacent;
    }
    return next;
}

// The first node of the band after the one `band` starts.
inline const RegionNode* bandEnd(const RegionNode* band) {
    const int32_t y0 = band->y0;
    const RegionNode* n = following(band);
    while (n && n->y0 == y0) n = following(n);
    return n;
}

inline RegionNode* bandEnd(RegionNode* band) {
    return const_cast<RegionNode*>(bandEnd(static_cast<const RegionNode*>(band)));
}

}  // namespace HV::GP::DETAIL
