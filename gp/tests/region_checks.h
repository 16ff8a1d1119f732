#pragma once

// Helpers for the region tests: the band rules checked node by node, rasterising into small
// bitmaps, and pixman regions as the reference.

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gp/region.h>

#include "region_inputs.h"

namespace HV::GP {

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "[" << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1 << ")";
}

}  // namespace HV::GP

namespace HV::GP::test {

using HV::GP::Rect;
using HV::GP::Region;

// The rectangles a region stands for: its node list, or its bounds when it has none.
inline std::vector<Rect> rectsOf(const Region& r) {
    std::vector<Rect> out;
    if (!r.head()) {
        if (!r.bounds().isEmpty()) out.push_back(r.bounds());
        return out;
    }
    for (const Region::Node* n = r.head(); n; n = n->next) out.push_back(n->rect());
    return out;
}

inline std::vector<Rect> rectsOf(const pixman_region32_t& p) {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&p), &n);
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) out.push_back(Rect{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    return out;
}

// Checks the list links, the count, the bounds and the band rules. `coalesced` also asks that no
// two vertically adjacent bands have the same x ranges.
inline testing::AssertionResult bandInvariants(const Region& r, bool coalesced) {
    auto fail = [&](const std::string& what) {
        return testing::AssertionFailure() << what << " in region with bounds " << r.bounds();
    };
    const Region::Node* prev = nullptr;
    int n = 0;
    for (const Region::Node* node = r.head(); node; prev = node, node = node->next, ++n) {
        if (node->previous != prev) return fail("broken previous link at node " + std::to_string(n));
        if (node->rect().isEmpty()) return fail("empty node " + std::to_string(n));
    }
    if (r.tail() != prev) return fail("tail is not the last node");
    if (r.count() != n)
        return fail("count " + std::to_string(r.count()) + " but " + std::to_string(n) + " nodes");
    if (n == 0) {
        if (r.bounds().isEmpty() && !(r.bounds() == Rect{})) return fail("empty bounds not zeroed");
        return testing::AssertionSuccess();
    }

    Rect box = r.head()->rect();
    for (const Region::Node* node = r.head(); node; node = node->next) box.unionWith(node->rect());
    if (!(box == r.bounds())) return fail("bounds differ from the nodes' box");

    // Walk band by band.
    const Region::Node* band = r.head();
    const Region::Node* previousBand = nullptr;
    while (band) {
        const Region::Node* end = band;
        for (; end && end->y0 == band->y0; end = end->next) {
            if (end->y1 != band->y1) return fail("band with mixed bottoms");
            if (end != band && end->previous->x1 >= end->x0)
                return fail("touching or unsorted nodes in a band");
        }
        if (previousBand) {
            if (band->y0 < previousBand->y1) return fail("bands overlap or are unsorted");
            if (coalesced && band->y0 == previousBand->y1) {
                const Region::Node* p = previousBand;
                const Region::Node* b = band;
                for (; p != band && b != end; p = p->next, b = b->next)
                    if (p->x0 != b->x0 || p->x1 != b->x1) break;
                if (p == band && b == end) return fail("equal neighbouring bands not joined");
            }
        }
        previousBand = band;
        band = end;
    }
    return testing::AssertionSuccess();
}

// A bitmap of the window [x0, x0 + w) × [y0, y0 + h); rectangles are clipped to it.
struct Bitmap {
    int32_t x0, y0, w, h;
    std::vector<uint8_t> px;

    Bitmap(int32_t x0_, int32_t y0_, int32_t w_, int32_t h_)
        : x0(x0_), y0(y0_), w(w_), h(h_), px(size_t(w_ * h_)) {}

    // Counts how often each pixel is painted, so overlapping rectangles show.
    void paint(const Rect& r) {
        for (int32_t y = std::max(r.y0, y0); y < std::min(r.y1, y0 + h); ++y)
            for (int32_t x = std::max(r.x0, x0); x < std::min(r.x1, x0 + w); ++x)
                ++px[size_t((y - y0) * w + (x - x0))];
    }

    void paint(const std::vector<Rect>& rs) {
        for (const Rect& r : rs) paint(r);
    }

    bool operator==(const Bitmap& o) const { return px == o.px; }
};

inline std::ostream& operator<<(std::ostream& os, const Bitmap& b) {
    os << "\n";
    for (int32_t y = 0; y < b.h; ++y) {
        for (int32_t x = 0; x < b.w; ++x) {
            const uint8_t v = b.px[size_t(y * b.w + x)];
            os << (v == 0 ? '.' : v == 1 ? '#' : '2');
        }
        os << "\n";
    }
    return os;
}

// Owns a pixman region.
struct Pix {
    pixman_region32_t r;

    Pix() { pixman_region32_init(&r); }
    explicit Pix(const Rect& rc) {
        pixman_region32_init(&r);
        addRect(rc);
    }
    ~Pix() { pixman_region32_fini(&r); }
    Pix(const Pix&) = delete;
    Pix& operator=(const Pix&) = delete;

    void addRect(const Rect& rc) {
        if (rc.isEmpty()) return;
        pixman_region32_union_rect(&r, &r, rc.x0, rc.y0, unsigned(rc.x1 - rc.x0), unsigned(rc.y1 - rc.y0));
    }
};

}  // namespace HV::GP::test
