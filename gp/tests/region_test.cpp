// The region operations on hand-made cases whose exact node lists are known.

#include <gtest/gtest.h>

#include <initializer_list>

#include "region_checks.h"

namespace {

using namespace HV::GP::test;

std::vector<Rect> nodes(const Region& r) {
    std::vector<Rect> out;
    for (const Region::Node* n = r.head(); n; n = n->next) out.push_back(n->rect());
    return out;
}

struct OpCase {
    const char* what;
    std::vector<Rect> a, b;
    std::vector<Rect> expected;  // the result's rectangles (its nodes, or its bounds when simple)
};

TEST(Region, CombineCases) {
    const OpCase cases[] = {
        {"side by side, touching at x, join", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"one above the other, same x, join", {{0, 0, 10, 5}}, {{0, 5, 10, 10}}, {{0, 0, 10, 10}}},
        {"apart in x, one band", {{0, 0, 4, 4}}, {{6, 0, 9, 4}}, {{0, 0, 4, 4}, {6, 0, 9, 4}}},
        {"staggered", {{0, 0, 10, 10}}, {{5, 5, 15, 15}}, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"a contains b", {{0, 0, 10, 10}}, {{2, 2, 4, 4}, {6, 6, 8, 8}}, {{0, 0, 10, 10}}},
        {"b contains a", {{2, 2, 4, 4}, {6, 6, 8, 8}}, {{0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"a empty", {}, {{1, 1, 2, 2}, {3, 3, 4, 4}}, {{1, 1, 2, 2}, {3, 3, 4, 4}}},
        {"b empty", {{1, 1, 2, 2}}, {}, {{1, 1, 2, 2}}},
        {"both empty", {}, {}, {}},
        {"fills a hole",
         {{0, 0, 9, 3}, {0, 3, 3, 6}, {6, 3, 9, 6}, {0, 6, 9, 9}},
         {{3, 3, 6, 6}},
         {{0, 0, 9, 9}}},
        {"bands left over below",
         {{0, 0, 2, 2}},
         {{0, 4, 2, 6}, {3, 4, 5, 6}, {0, 8, 1, 9}},
         {{0, 0, 2, 2}, {0, 4, 2, 6}, {3, 4, 5, 6}, {0, 8, 1, 9}}},
    };
    for (const OpCase& c : cases) {
        Region a = build(c.a), b = build(c.b), r;
        r.combine(a, b);
        EXPECT_EQ(rectsOf(r), c.expected) << c.what;
        EXPECT_TRUE(bandInvariants(r, true)) << c.what;
    }
}

TEST(Region, IntersectCases) {
    const OpCase cases[] = {
        {"simple regions that only touch", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, {}},
        {"simple regions overlapping", {{0, 0, 10, 10}}, {{5, 5, 15, 15}}, {{5, 5, 10, 10}}},
        {"bounds apart", {{0, 0, 2, 2}, {4, 4, 6, 6}}, {{10, 10, 12, 12}}, {}},
        {"bounds overlap, pixels do not", {{0, 0, 2, 2}, {4, 4, 6, 6}}, {{3, 0, 6, 3}}, {}},
        {"simple containing banded",
         {{0, 0, 2, 2}, {4, 4, 6, 6}},
         {{0, 0, 10, 10}},
         {{0, 0, 2, 2}, {4, 4, 6, 6}}},
        {"rows joined after cutting",
         {{0, 0, 10, 2}, {0, 2, 4, 4}, {6, 2, 10, 4}},
         {{0, 0, 3, 4}},
         {{0, 0, 3, 4}}},
        {"either empty", {}, {{0, 0, 1, 1}}, {}},
    };
    for (const OpCase& c : cases) {
        Region a = build(c.a), b = build(c.b);
        for (bool swap : {false, true}) {
            Region r(Rect{0, 0, 1, 1});
            r.intersect(swap ? b : a, swap ? a : b);
            EXPECT_EQ(rectsOf(r), c.expected) << c.what << (swap ? " (swapped)" : "");
            EXPECT_TRUE(bandInvariants(r, true)) << c.what;
            if (c.expected.empty()) {
                EXPECT_EQ(r.bounds(), Rect{}) << c.what;
            }
        }
    }
}

// addRect's exact node lists: where it splits bands, where it joins them and where it leaves
// equal neighbours apart.
TEST(Region, AddRectCases) {
    struct Case {
        const char* what;
        std::vector<Rect> start;  // added in order
        Rect add;
        std::vector<Rect> expected;  // nodes, or the bounds of a simple region
    };
    const Case cases[] = {
        {"into an empty region", {}, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
        {"empty rectangle", {{0, 0, 5, 5}, {7, 0, 9, 5}}, {3, 3, 3, 9}, {{0, 0, 5, 5}, {7, 0, 9, 5}}},
        {"already covered", {{0, 0, 5, 5}, {7, 0, 9, 5}}, {1, 1, 4, 4}, {{0, 0, 5, 5}, {7, 0, 9, 5}}},
        {"covered by a simple region", {{0, 0, 9, 9}}, {1, 1, 4, 4}, {{0, 0, 9, 9}}},
        {"swallows a simple region", {{2, 2, 4, 4}}, {0, 0, 9, 9}, {{0, 0, 9, 9}}},
        {"new band below", {{0, 0, 5, 5}}, {0, 7, 5, 9}, {{0, 0, 5, 5}, {0, 7, 5, 9}}},
        {"new band above", {{0, 5, 5, 9}}, {2, 0, 3, 2}, {{2, 0, 3, 2}, {0, 5, 5, 9}}},
        {"joins a touching rectangle in the band",
         {{0, 0, 5, 5}, {8, 0, 9, 5}},
         {5, 0, 8, 5},
         {{0, 0, 9, 5}}},
        {"inserted between rectangles",
         {{0, 0, 2, 5}, {8, 0, 9, 5}},
         {4, 0, 6, 5},
         {{0, 0, 2, 5}, {4, 0, 6, 5}, {8, 0, 9, 5}}},
        {"splits a band at its top and bottom",
         {{0, 0, 2, 9}, {5, 0, 7, 9}},
         {3, 3, 4, 6},
         {{0, 0, 2, 3}, {5, 0, 7, 3}, {0, 3, 2, 6}, {3, 3, 4, 6}, {5, 3, 7, 6}, {0, 6, 2, 9}, {5, 6, 7, 9}}},
        // The gap band is joined with the split band below it, not with the one above (addRect
        // joins only in the cheap cases).
        {"spans two bands and the gap between them",
         {{0, 0, 10, 10}, {20, 20, 30, 30}},
         {0, 5, 30, 25},
         {{0, 0, 10, 5}, {0, 5, 30, 10}, {0, 10, 30, 25}, {20, 25, 30, 30}}},
        {"extends a band upward and joins the band above",
         {{0, 0, 10, 5}, {0, 10, 10, 15}},
         {0, 5, 10, 10},
         {{0, 0, 10, 15}}},
        {"joins the band above after merging",
         {{0, 0, 9, 4}, {0, 4, 3, 8}, {6, 4, 9, 8}},
         {3, 4, 6, 8},
         {{0, 0, 9, 8}}},
    };
    for (const Case& c : cases) {
        Region r;
        for (const Rect& s : c.start) r.addRect(s);
        r.addRect(c.add);
        EXPECT_EQ(rectsOf(r), c.expected) << c.what;
        EXPECT_TRUE(bandInvariants(r, false)) << c.what;
        Rect box{};
        for (const Rect& s : c.start) box.unionWith(s);
        box.unionWith(c.add);
        EXPECT_EQ(r.bounds(), box) << c.what;
    }
}

TEST(Region, TestRectCases) {
    const Region simple(Rect{0, 0, 10, 10});
    // A frame with a hole [3, 7) × [3, 7).
    const Region frame = build({{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}});
    struct Case {
        const char* what;
        const Region* region;
        Rect rect;
        Region::eTest expected;
    } const cases[] = {
        {"inside a simple region", &simple, {2, 2, 5, 5}, Region::eInside},
        {"half inside a simple region", &simple, {5, 5, 15, 8}, Region::ePartly},
        {"outside a simple region", &simple, {10, 0, 12, 10}, Region::eOutside},
        {"empty rectangle", &simple, {2, 2, 2, 5}, Region::eOutside},
        {"in the hole", &frame, {3, 3, 7, 7}, Region::eOutside},
        {"in the frame's top", &frame, {0, 0, 10, 3}, Region::eInside},
        {"over the hole", &frame, {2, 2, 8, 8}, Region::ePartly},
        {"down the left side", &frame, {0, 0, 3, 10}, Region::eInside},
        {"below the frame", &frame, {0, 10, 10, 12}, Region::eOutside},
        {"hole and frame bottom", &frame, {4, 4, 6, 9}, Region::ePartly},
    };
    for (const Case& c : cases) EXPECT_EQ(c.region->testRect(c.rect), c.expected) << c.what;
    EXPECT_EQ(Region().testRect(Rect{0, 0, 1, 1}), Region::eOutside);
}

TEST(Region, FindIntersecting) {
    // Bands [0,2): x 0-2, 4-6;  [2,4): x 0-6;  [6,8): x 8-9.
    const Region r = build({{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 2, 6, 4}, {8, 6, 9, 8}});
    const Region::Node* n = r.findIntersecting(nullptr, Rect{3, 1, 5, 7});
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->rect(), (Rect{4, 0, 6, 2}));
    n = r.findIntersecting(n, Rect{3, 1, 5, 7});
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->rect(), (Rect{0, 2, 6, 4}));
    EXPECT_EQ(r.findIntersecting(n, Rect{3, 1, 5, 7}), nullptr);
    EXPECT_EQ(r.findIntersecting(nullptr, Rect{2, 0, 4, 2}), nullptr);  // the gap in the first band
    EXPECT_EQ(r.findIntersecting(nullptr, Rect{0, 4, 9, 6}), nullptr);  // the empty rows
}

TEST(Region, RectIteratorEdges) {
    const Region r = build({{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 2, 6, 4}});
    Rect out;

    Region::RectIterator whole(r, Rect{-1, -1, 7, 5});
    std::vector<Rect> got;
    while (whole.next(out)) got.push_back(out);
    EXPECT_EQ(got, nodes(r));

    Region::RectIterator missing(r, Rect{10, 10, 20, 20});
    EXPECT_FALSE(missing.next(out));
    Region::RectIterator emptyClip(r, Rect{1, 1, 1, 3});
    EXPECT_FALSE(emptyClip.next(out));
    const Region none;
    Region::RectIterator emptyRegion(none, Rect{0, 0, 5, 5});
    EXPECT_FALSE(emptyRegion.next(out));

    // A simple region yields its clipped bounds once, shifted by the origin.
    const Region simple(Rect{0, 0, 10, 10});
    Region::RectIterator once(simple, Rect{5, 5, 20, 20}, 5, 5);
    ASSERT_TRUE(once.next(out));
    EXPECT_EQ(out, (Rect{0, 0, 5, 5}));
    EXPECT_FALSE(once.next(out));

    // An origin so far away that the shifted rectangle leaves 32 bits yields zeros.
    Region::RectIterator far(simple, Rect{0, 0, 10, 10}, INT32_MIN, 0);
    ASSERT_TRUE(far.next(out));
    EXPECT_EQ(out, Rect{});
}

TEST(Region, OffsetRefusesOverflow) {
    struct Case {
        const char* what;
        Rect bounds;
        int32_t dx, dy;
        bool accepted;
    } const cases[] = {
        {"plain", {0, 0, 10, 10}, 5, -5, true},
        {"right edge to the limit", {0, 0, 10, 10}, INT32_MAX - 10, 0, true},
        {"right edge past the limit", {0, 0, 10, 10}, INT32_MAX - 9, 0, false},
        {"left edge to the limit", {-10, 0, 0, 10}, INT32_MIN + 10, 0, true},
        {"left edge past the limit", {-10, 0, 0, 10}, INT32_MIN + 9, 0, false},
        {"bottom past the limit", {0, 0, 10, 10}, 0, INT32_MAX, false},
        {"top past the limit", {0, -1, 10, 10}, 0, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        for (bool withNodes : {false, true}) {
            const Rect& b = c.bounds;
            // With nodes: two opposite corner pixels, so the bounds are the same.
            Region r = withNodes ? build({{b.x0, b.y0, b.x0 + 1, b.y0 + 1}, {b.x1 - 1, b.y1 - 1, b.x1, b.y1}})
                                 : Region(b);
            ASSERT_EQ(r.bounds(), b) << c.what;
            const std::vector<Rect> before = rectsOf(r);
            EXPECT_EQ(r.offset(c.dx, c.dy), c.accepted) << c.what;
            if (!c.accepted) {
                EXPECT_EQ(rectsOf(r), before) << c.what;
                continue;
            }
            std::vector<Rect> moved = before;
            for (Rect& m : moved) m = Rect{m.x0 + c.dx, m.y0 + c.dy, m.x1 + c.dx, m.y1 + c.dy};
            EXPECT_EQ(rectsOf(r), moved) << c.what;
            EXPECT_TRUE(bandInvariants(r, true)) << c.what;
        }
    }

    Region empty;
    EXPECT_TRUE(empty.offset(INT32_MAX, INT32_MAX));
    EXPECT_EQ(empty.bounds(), Rect{});
}

TEST(Region, SetFreeClearRelease) {
    Region r = build({{0, 0, 2, 2}, {4, 4, 6, 6}});
    r.setRect(Rect{5, 5, 1, 9});
    EXPECT_EQ(r.bounds(), Rect{});
    EXPECT_EQ(r.head(), nullptr);

    r = build({{0, 0, 2, 2}, {4, 4, 6, 6}});
    r.freeRects();  // keeps the bounds: the region is now that one rectangle
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.head(), nullptr);
    EXPECT_EQ(r.bounds(), (Rect{0, 0, 6, 6}));
    EXPECT_TRUE(r.isSimple());

    r = build({{0, 0, 2, 2}, {4, 4, 6, 6}});
    r.clear();
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(r.bounds(), Rect{});

    r = build({{0, 0, 2, 2}, {4, 4, 6, 6}});
    r.releaseNodes();
    EXPECT_EQ(r.head(), nullptr);
    EXPECT_EQ(r.count(), 2);
    // A stale count does not mislead copying onto it.
    const Region src = build({{0, 0, 1, 1}, {2, 2, 3, 3}, {4, 4, 5, 5}});
    src.copyTo(r);
    EXPECT_EQ(nodes(r), nodes(src));
    EXPECT_TRUE(bandInvariants(r, true));
}

TEST(Region, CopyToReusesTheDestinationsNodes) {
    const Region three = build({{0, 0, 1, 1}, {2, 2, 3, 3}, {4, 4, 5, 5}});
    const Region two = build({{0, 0, 1, 1}, {2, 0, 3, 1}});

    Region dst = build({{10, 10, 11, 11}, {12, 12, 13, 13}, {14, 14, 15, 15}, {16, 16, 17, 17}});
    const Region::Node* firstNode = dst.head();
    three.copyTo(dst);  // fewer: surplus returned
    EXPECT_EQ(dst.head(), firstNode);
    EXPECT_EQ(nodes(dst), nodes(three));
    EXPECT_EQ(dst.bounds(), three.bounds());
    EXPECT_TRUE(bandInvariants(dst, true));

    Region small = two;
    firstNode = small.head();
    three.copyTo(small);  // more: appended
    EXPECT_EQ(small.head(), firstNode);
    EXPECT_EQ(nodes(small), nodes(three));
    EXPECT_TRUE(bandInvariants(small, true));

    const Region simple(Rect{1, 1, 4, 4});
    simple.copyTo(small);  // a simple source leaves no list
    EXPECT_EQ(small.head(), nullptr);
    EXPECT_EQ(small.bounds(), (Rect{1, 1, 4, 4}));

    Region self = three;
    self.copyTo(self);
    EXPECT_EQ(nodes(self), nodes(three));
    EXPECT_EQ(self.count(), 3);
}

TEST(Region, MoveFromLeavesTheSourceEmpty) {
    Region banded3 = build({{0, 0, 1, 1}, {2, 2, 3, 3}, {4, 4, 5, 5}});
    const std::vector<Rect> expected = nodes(banded3);
    const Region::Node* list = banded3.head();
    Region dst(Rect{7, 7, 8, 8});
    dst.moveFrom(banded3);
    EXPECT_EQ(dst.head(), list);
    EXPECT_EQ(nodes(dst), expected);
    EXPECT_TRUE(banded3.isEmpty());
    EXPECT_EQ(banded3.head(), nullptr);
    EXPECT_EQ(banded3.count(), 0);

    Region simple(Rect{1, 2, 3, 4});
    dst.moveFrom(simple);
    EXPECT_EQ(dst.bounds(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(dst.head(), nullptr);
    EXPECT_EQ(simple.bounds(), Rect{});

    dst.moveFrom(dst);
    EXPECT_EQ(dst.bounds(), (Rect{1, 2, 3, 4}));
}

TEST(Region, RemoveNodeAndRecomputeBounds) {
    Region r = build({{0, 0, 2, 2}, {4, 4, 6, 6}, {8, 8, 9, 9}});
    r.removeNode(r.head());
    EXPECT_EQ(r.count(), 2);
    EXPECT_EQ(r.bounds(), (Rect{0, 0, 9, 9}));
    r.recomputeBounds();
    EXPECT_EQ(r.bounds(), (Rect{4, 4, 9, 9}));
    EXPECT_TRUE(bandInvariants(r, true));

    Region none;
    none.recomputeBounds();
    EXPECT_EQ(none.bounds(), Rect{});
}

}  // namespace
