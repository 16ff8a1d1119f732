// A region kept as a list of rectangles that do not overlap, as the update region of a window
// and the clip of a paint device context are: adding a rectangle covers exactly its pixels and
// taking one away leaves the rest, so an L-shaped area stays L-shaped.
#pragma once

#include <win32/wintypes.h>

#include <vector>

namespace hv::win32 {

class RectRegion {
public:
    RectRegion() = default;
    explicit RectRegion(const RECT& rect) { add(rect); }

    void add(const RECT& rect);
    void subtract(const RECT& rect);
    void intersect(const RECT& rect);
    void clear() { rects_.clear(); }

    bool empty() const { return rects_.empty(); }
    RECT bounds() const;  // all zero when empty
    bool contains(int x, int y) const;
    const std::vector<RECT>& rects() const { return rects_; }

private:
    std::vector<RECT> rects_;
};

}  // namespace hv::win32
