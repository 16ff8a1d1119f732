#include "rect_region.h"

#include <algorithm>

namespace hv::win32 {
namespace {

bool isEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The pieces of a that b does not cover: up to four bands (above, below, left, right).
void appendDifference(const RECT& a, const RECT& b, std::vector<RECT>* out) {
    RECT overlap{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    if (isEmpty(overlap)) {
        out->push_back(a);
        return;
    }
    if (a.top < overlap.top) out->push_back(RECT{a.left, a.top, a.right, overlap.top});
    if (overlap.bottom < a.bottom) out->push_back(RECT{a.left, overlap.bottom, a.right, a.bottom});
    if (a.left < overlap.left) out->push_back(RECT{a.left, overlap.top, overlap.left, overlap.bottom});
    if (overlap.right < a.right) out->push_back(RECT{overlap.right, overlap.top, a.right, overlap.bottom});
}

}  // namespace

void RectRegion::add(const RECT& rect) {
    if (isEmpty(rect)) return;
    subtract(rect);
    rects_.push_back(rect);
}

void RectRegion::subtract(const RECT& rect) {
    if (isEmpty(rect) || rects_.empty()) return;
    std::vector<RECT> kept;
    kept.reserve(rects_.size() + 4);
    for (const RECT& r : rects_) appendDifference(r, rect, &kept);
    rects_ = std::move(kept);
}

void RectRegion::intersect(const RECT& rect) {
    std::vector<RECT> kept;
    for (const RECT& r : rects_) {
        RECT overlap{std::max(r.left, rect.left), std::max(r.top, rect.top), std::min(r.right, rect.right),
                     std::min(r.bottom, rect.bottom)};
        if (!isEmpty(overlap)) kept.push_back(overlap);
    }
    rects_ = std::move(kept);
}

RECT RectRegion::bounds() const {
    if (rects_.empty()) return RECT{0, 0, 0, 0};
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool RectRegion::contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(), [&](const RECT& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    });
}

}  // namespace hv::win32
