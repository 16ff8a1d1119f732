#include <gtest/gtest.h>

#include <gp/rect.h>

#include "region_checks.h"

namespace {

using HV::GP::Rect;

struct RectCase {
    const char* what;
    Rect a, b;
    Rect intersection, unionBox;
    bool aContainsB;
};

const RectCase kRectCases[] = {
    {"overlapping", {0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}, false},
    {"nested", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}, true},
    {"equal", {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, true},
    {"touching at x", {0, 0, 10, 10}, {10, 0, 20, 10}, {}, {0, 0, 20, 10}, false},
    {"touching at y", {0, 0, 10, 10}, {0, 10, 10, 20}, {}, {0, 0, 10, 20}, false},
    {"apart", {0, 0, 1, 1}, {5, 5, 6, 6}, {}, {0, 0, 6, 6}, false},
    {"other empty inside", {0, 0, 10, 10}, {3, 3, 3, 8}, {}, {0, 0, 10, 10}, true},
    {"other inverted", {0, 0, 10, 10}, {8, 8, 2, 2}, {}, {0, 0, 10, 10}, true},
    {"this empty", {5, 5, 5, 9}, {0, 0, 10, 10}, {}, {0, 0, 10, 10}, false},
    {"this inverted over other", {9, 9, 0, 0}, {2, 2, 4, 4}, {}, {2, 2, 4, 4}, false},
    {"negative coordinates",
     {-10, -10, -2, -2},
     {-5, -20, 5, -4},
     {-5, -10, -2, -4},
     {-10, -20, 5, -2},
     false},
    {"extreme coordinates",
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
     {0, 0, 1, 1},
     {0, 0, 1, 1},
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
     true},
};

TEST(Rect, IntersectUnionContains) {
    for (const RectCase& c : kRectCases) {
        Rect i = c.a;
        i.intersect(c.b);
        EXPECT_EQ(i, c.intersection) << c.what;
        Rect u = c.a;
        u.unionWith(c.b);
        EXPECT_EQ(u, c.unionBox) << c.what;
        EXPECT_EQ(c.a.contains(c.b), c.aContainsB) << c.what;
    }
}

TEST(Rect, EmptyUnlessStrictlyOrdered) {
    EXPECT_FALSE((Rect{0, 0, 1, 1}).isEmpty());
    EXPECT_TRUE((Rect{0, 0, 0, 1}).isEmpty());
    EXPECT_TRUE((Rect{0, 0, 1, 0}).isEmpty());
    EXPECT_TRUE((Rect{2, 0, 1, 5}).isEmpty());
    EXPECT_TRUE(Rect{}.isEmpty());
}

}  // namespace
