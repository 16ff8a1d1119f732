#pragma once

#include <cstdint>

namespace HV::GP {

// Integer rectangle of the user-mode libraries: the pixels x0 <= x < x1, y0 <= y < y1.
struct Rect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    bool isEmpty() const { return !(x0 < x1 && y0 < y1); }

    // Strict on every side: rectangles that only touch do not overlap.
    bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }

    // this := this ∩ other; all zeros when the result would be empty.
    void intersect(const Rect& o) {
        if (isEmpty() || o.isEmpty() || !overlaps(o)) {
            *this = Rect{};
            return;
        }
        if (o.x0 > x0) x0 = o.x0;
        if (o.y0 > y0) y0 = o.y0;
        if (o.x1 < x1) x1 = o.x1;
        if (o.y1 < y1) y1 = o.y1;
    }

    // this := bounding box of both; an empty rectangle takes no part.
    void unionWith(const Rect& o) {
        if (o.isEmpty()) return;
        if (isEmpty()) {
            *this = o;
            return;
        }
        if (o.x0 < x0) x0 = o.x0;
        if (o.y0 < y0) y0 = o.y0;
        if (o.x1 > x1) x1 = o.x1;
        if (o.y1 > y1) y1 = o.y1;
    }

    // An empty this contains nothing; other itself may be empty.
    bool contains(const Rect& o) const {
        return !isEmpty() && o.x0 >= x0 && o.x1 <= x1 && o.y0 >= y0 && o.y1 <= y1;
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace HV::GP
