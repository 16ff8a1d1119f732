#pragma once

#include <cstdint>

#include <gp/rect.h>

namespace HV::GP {

namespace DETAIL {
class RegionEditor;
}

// A set of pixels held as non-overlapping rectangles in y-x bands: nodes sorted by y0, then x0;
// the nodes of a band share y0 and y1, bands do not overlap, and the rectangles of a band neither
// overlap nor touch. A region whose bounds are not empty and that has at most one node is its
// bounds ("simple") and needs no list at all.
//
// Nodes come from one process-wide pool; taking and returning them is locked, so different
// regions may be used on different threads. One region is not itself locked.
class Region {
public:
    struct Node {
        Node* previous;
        Node* next;
        int32_t x0, y0, x1, y1;

        Rect rect() const { return Rect{x0, y0, x1, y1}; }
    };

    // Answers of testRect.
    enum eTest : int { eInside = 0, eOutside = 1, ePartly = 2 };

    class RectIterator;

    Region() = default;
    explicit Region(const Rect& rect) { setRect(rect); }
    ~Region();
    Region(const Region& other) { other.copyTo(*this); }
    Region& operator=(const Region& other) {
        other.copyTo(*this);
        return *this;
    }
    Region(Region&& other) noexcept { moveFrom(other); }
    Region& operator=(Region&& other) noexcept {
        moveFrom(other);
        return *this;
    }

    // Start and stop of the node pool, counted: the first acquire sets the pool up, the release
    // that brings the count to zero frees all of its memory (nodes still in use become invalid).
    static void acquirePool();
    static void releasePool();

    const Node* head() const { return head_; }
    Node* head() { return head_; }
    const Node* tail() const { return tail_; }
    int count() const { return count_; }
    const Rect& bounds() const { return bounds_; }

    bool isEmpty() const { return bounds_.isEmpty(); }
    bool isSimple() const { return !bounds_.isEmpty() && head_ == tail_; }

    // Returns every node; freeRects keeps the bounds, clear zeroes them too, releaseNodes leaves
    // the count as it was (clean-up path).
    void freeRects();
    void clear();
    void releaseNodes();

    void setRect(const Rect& rect);
    // The destination's nodes are reused; copying onto itself does nothing.
    void copyTo(Region& destination) const;
    // Takes over the source's contents and leaves the source empty.
    void moveFrom(Region& source);
    // Shifts every pixel; false, with nothing changed, when a coordinate would leave 32 bits.
    bool offset(int32_t dx, int32_t dy);

    // Adds one rectangle in place without the general merge.
    void addRect(const Rect& rect);
    // this := a ∪ b; this may be a or b.
    void combine(const Region& a, const Region& b);
    // this := a ∩ b; this may be a or b.
    void intersect(const Region& a, const Region& b);
    eTest testRect(const Rect& rect) const;
    // The first node after `after` (from the head when null) that overlaps the rectangle.
    const Node* findIntersecting(const Node* after, const Rect& rect) const;
    void recomputeBounds();
    // Unlinks the node, returns it to the pool and counts it off; the bounds are left as they are.
    void removeNode(Node* node);

private:
    friend class DETAIL::RegionEditor;

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int count_ = 0;
    Rect bounds_{};
};

// Walks a region's rectangles clipped to a rectangle and shifted by minus an origin. A yielded
// rectangle that comes out empty is all zeros; callers skip it.
class Region::RectIterator {
public:
    RectIterator(const Region& region, const Rect& clip, int32_t originX = 0, int32_t originY = 0);

    // The next rectangle; false once the walk is finished.
    bool next(Rect& out);

private:
    enum eState { eEveryNode = 0, eClippedNodes = 1, eFinished = 2 };

    const Region* region_;
    bool simple_;
    const Node* node_ = nullptr;
    eState state_ = eFinished;
    Rect clip_;
    int32_t originX_;
    int32_t originY_;
};

}  // namespace HV::GP
