// Regions against pixman: random rectangle sets, the same operations on both sides, compared
// pixel for pixel (and rectangle for rectangle where both must be in the canonical banded form),
// with the band rules checked after every operation.

#include <gtest/gtest.h>

#include <utility>

#include "region_band_merge.h"
#include "region_checks.h"
#include "region_node_pool.h"

namespace {

using namespace HV::GP::test;

// Window that every random rectangle lies in (with some room): [-8, 56) in both directions.
constexpr int32_t kLo = -8;
constexpr int32_t kHi = 56;

Bitmap raster(const std::vector<Rect>& rects) {
    Bitmap b(kLo - 4, kLo - 4, kHi - kLo + 8, kHi - kLo + 8);
    b.paint(rects);
    return b;
}

// Half of the coordinates snap to a coarse grid so that rectangles often share or touch edges,
// which is where banding, joining and coalescing go wrong.
int32_t coord(Rng& rng) {
    return rng.next() % 2 ? rng.in(kLo / 4, kHi / 4) * 4 : rng.in(kLo, kHi);
}

Rect randomRect(Rng& rng) {
    const int32_t x = coord(rng), y = coord(rng);
    const uint32_t shape = rng.next() % 8;
    int32_t w = rng.in(1, 24), h = rng.in(1, 24);
    if (shape == 0) w = 0;               // empty
    if (shape == 1) h = rng.in(1, 3);    // thin strip
    if (shape == 2) w = rng.in(30, 60);  // wide
    return Rect{x, y, std::min(x + w, kHi), std::min(y + h, kHi)};
}

struct Pair {
    Region ours;
    Pix theirs;
    bool canonical;  // built by the general union, so in the canonical banded form
};

// A random region built either by folding `combine` (canonical) or by `addRect` (banded only).
void randomRegion(Rng& rng, Pair& p, bool canonical) {
    p.canonical = canonical;
    const int n = int(rng.next() % 10);
    for (int i = 0; i < n; ++i) {
        const Rect r = randomRect(rng);
        if (canonical) {
            Region one(r);
            p.ours.combine(p.ours, one);
        } else {
            p.ours.addRect(r);
        }
        p.theirs.addRect(r);
    }
}

void expectSame(const Region& ours, const pixman_region32_t& theirs, bool exact, const std::string& what) {
    ASSERT_TRUE(bandInvariants(ours, exact)) << what;
    ASSERT_EQ(raster(rectsOf(ours)), raster(rectsOf(theirs))) << what;
    if (exact) {
        ASSERT_EQ(rectsOf(ours), rectsOf(theirs)) << what;
    }
    Rect ext{};
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&theirs));
    if (pixman_region32_not_empty(const_cast<pixman_region32_t*>(&theirs)))
        ext = Rect{e->x1, e->y1, e->x2, e->y2};
    ASSERT_EQ(ours.bounds(), ext) << what;
}

// Grows random regions one rectangle at a time, by `combine` or by `addRect`, and compares them
// with pixman after every step: combine must give pixman's very rectangles, addRect the same area.
void growAndCompare(bool viaCombine) {
    for (uint64_t seed = 0; seed < 400; ++seed) {
        Rng rng(seed);
        Region ours;
        Pix theirs;
        const int n = 1 + int(rng.next() % 16);
        for (int i = 0; i < n; ++i) {
            const Rect r = randomRect(rng);
            if (viaCombine) {
                Region one(r);
                ours.combine(ours, one);
            } else {
                ours.addRect(r);
            }
            theirs.addRect(r);
            expectSame(ours, theirs.r, viaCombine,
                       "seed " + std::to_string(seed) + " step " + std::to_string(i));
        }
    }
}

TEST(RegionVsPixman, AddRectCoversWhatPixmanCoversAfterEveryStep) {
    growAndCompare(false);
}

TEST(RegionVsPixman, CombineGivesPixmansRectanglesAfterEveryStep) {
    growAndCompare(true);
}

// Every operand combination: fresh destination, destination aliasing either operand, both
// operands the same region; inputs canonical or merely banded.
TEST(RegionVsPixman, UnionAndIntersectionOfRandomRegions) {
    for (uint64_t seed = 0; seed < 600; ++seed) {
        Rng rng(seed);
        Pair a, b;
        randomRegion(rng, a, rng.next() % 3 != 0);
        randomRegion(rng, b, rng.next() % 3 != 0);
        const bool exact = a.canonical && b.canonical;
        const std::string tag = "seed " + std::to_string(seed);

        Pix u, i, aa;
        pixman_region32_union(&u.r, &a.theirs.r, &b.theirs.r);
        pixman_region32_intersect(&i.r, &a.theirs.r, &b.theirs.r);

        Region dst(Rect{0, 0, 3, 3});
        dst.addRect(Rect{5, 5, 9, 9});  // a destination with nodes to replace
        dst.combine(a.ours, b.ours);
        expectSame(dst, u.r, exact, tag + " union");
        dst.intersect(a.ours, b.ours);
        expectSame(dst, i.r, exact, tag + " intersection");

        Region inA(a.ours), inB(b.ours);
        inA.combine(inA, b.ours);
        expectSame(inA, u.r, exact, tag + " union into a");
        inB.combine(a.ours, inB);
        expectSame(inB, u.r, exact, tag + " union into b");
        Region inA2(a.ours), inB2(b.ours);
        inA2.intersect(inA2, b.ours);
        expectSame(inA2, i.r, exact, tag + " intersection into a");
        inB2.intersect(a.ours, inB2);
        expectSame(inB2, i.r, exact, tag + " intersection into b");

        Region self(a.ours);
        self.combine(self, self);
        expectSame(self, a.theirs.r, a.canonical, tag + " a ∪ a");
        self.intersect(self, self);
        expectSame(self, a.theirs.r, a.canonical, tag + " a ∩ a");

        // The operands themselves are untouched.
        expectSame(a.ours, a.theirs.r, a.canonical, tag + " a after");
        expectSame(b.ours, b.theirs.r, b.canonical, tag + " b after");
    }
}

pixman_region_overlap_t pixmanTest(const pixman_region32_t& p, const Rect& r) {
    pixman_box32_t box{r.x0, r.y0, r.x1, r.y1};
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&p), &box);
}

TEST(RegionVsPixman, TestRectAnswersAsPixman) {
    for (uint64_t seed = 0; seed < 300; ++seed) {
        Rng rng(seed);
        Pair p;
        randomRegion(rng, p, rng.next() % 2 == 0);
        for (int k = 0; k < 40; ++k) {
            Rect r = randomRect(rng);
            if (r.isEmpty()) continue;  // pixman answers "in" for some empty rectangles
            const int expected = [&] {
                switch (pixmanTest(p.theirs.r, r)) {
                    case PIXMAN_REGION_IN:
                        return int(Region::eInside);
                    case PIXMAN_REGION_OUT:
                        return int(Region::eOutside);
                    default:
                        return int(Region::ePartly);
                }
            }();
            ASSERT_EQ(int(p.ours.testRect(r)), expected) << "seed " << seed << " rect " << r;
        }
    }
}

TEST(RegionVsPixman, OffsetMovesLikeTranslate) {
    for (uint64_t seed = 0; seed < 100; ++seed) {
        Rng rng(seed);
        Pair p;
        randomRegion(rng, p, true);
        const int32_t dx = rng.in(-5, 5), dy = rng.in(-5, 5);
        ASSERT_TRUE(p.ours.offset(dx, dy));
        pixman_region32_translate(&p.theirs.r, dx, dy);
        expectSame(p.ours, p.theirs.r, true, "seed " + std::to_string(seed));
    }
}

// The iterator yields exactly the region's pixels inside the clip, each once, shifted by the
// origin; with a clip around the whole region it yields the nodes themselves, in list order.
TEST(RegionVsPixman, RectIteratorYieldsTheClippedRegion) {
    for (uint64_t seed = 0; seed < 300; ++seed) {
        Rng rng(seed);
        Pair p;
        randomRegion(rng, p, rng.next() % 2 == 0);
        const Rect clip = randomRect(rng);
        const int32_t ox = rng.in(-3, 3), oy = rng.in(-3, 3);

        Pix clipped;
        Pix clipRegion(clip);
        pixman_region32_intersect(&clipped.r, &p.theirs.r, &clipRegion.r);
        pixman_region32_translate(&clipped.r, -ox, -oy);

        std::vector<Rect> got;
        Region::RectIterator it(p.ours, clip, ox, oy);
        Rect r;
        while (it.next(r)) {
            if (r.isEmpty()) continue;
            got.push_back(r);
        }
        ASSERT_EQ(raster(got), raster(rectsOf(clipped.r))) << "seed " << seed << " clip " << clip;

        const Rect around{kLo - 1, kLo - 1, kHi + 1, kHi + 1};
        std::vector<Rect> all;
        Region::RectIterator every(p.ours, around);
        while (every.next(r)) all.push_back(r);
        ASSERT_EQ(all, rectsOf(p.ours)) << "seed " << seed;
    }
}

// The same operations far out at the ends of the coordinate range, compared rectangle for
// rectangle (a bitmap cannot reach there).
TEST(RegionVsPixman, FarCoordinates) {
    const int32_t dx = INT32_MAX - kHi, dy = INT32_MIN - kLo;
    for (uint64_t seed = 0; seed < 100; ++seed) {
        Rng rng(seed);
        Pair a, b;
        randomRegion(rng, a, true);
        randomRegion(rng, b, true);
        ASSERT_TRUE(a.ours.offset(dx, dy));
        ASSERT_TRUE(b.ours.offset(dx, dy));
        pixman_region32_translate(&a.theirs.r, dx, dy);
        pixman_region32_translate(&b.theirs.r, dx, dy);

        Region u, i;
        u.combine(a.ours, b.ours);
        i.intersect(a.ours, b.ours);
        Pix pu, pi;
        pixman_region32_union(&pu.r, &a.theirs.r, &b.theirs.r);
        pixman_region32_intersect(&pi.r, &a.theirs.r, &b.theirs.r);
        ASSERT_TRUE(bandInvariants(u, true));
        ASSERT_EQ(rectsOf(u), rectsOf(pu.r)) << "seed " << seed;
        ASSERT_TRUE(bandInvariants(i, true));
        ASSERT_EQ(rectsOf(i), rectsOf(pi.r)) << "seed " << seed;
    }
}

// Large regions, whose unions take a walk of their own: long rows, edges that often meet or
// line up (coordinates snapped to a grid of 4 half the time), into every kind of destination,
// and every node back in the pool afterwards.
Region unionOf(const std::vector<Rect>& rects, std::size_t lo, std::size_t hi) {
    if (hi - lo == 1) return Region(rects[lo]);
    const std::size_t mid = (lo + hi) / 2;
    Region out;
    out.combine(unionOf(rects, lo, mid), unionOf(rects, mid, hi));
    return out;
}

// p := the union of the rectangles, in one go (adding them one by one takes quadratic time).
void setRects(Pix& p, const std::vector<Rect>& rects) {
    std::vector<pixman_box32_t> boxes;
    for (const Rect& r : rects) boxes.push_back(pixman_box32_t{r.x0, r.y0, r.x1, r.y1});
    pixman_region32_fini(&p.r);
    pixman_region32_init_rects(&p.r, boxes.data(), int(boxes.size()));
}

void compareLargeUnions(uint64_t seed) {
    Rng rng(seed);
    std::vector<Rect> ra, rb;
    for (std::vector<Rect>* rects : {&ra, &rb})
        for (int i = 0; i < 2500; ++i) {
            auto c = [&rng] { return rng.next() % 2 ? rng.in(0, 500) * 4 : rng.in(0, 2000); };
            const int32_t x = c(), y = c();
            rects->push_back(Rect{x, y, x + rng.in(1, 60), y + rng.in(1, 60)});
        }
    const Region a = unionOf(ra, 0, ra.size()), b = unionOf(rb, 0, rb.size());
    Pix pa, pb, pu;
    setRects(pa, ra);
    setRects(pb, rb);
    ASSERT_EQ(rectsOf(a), rectsOf(pa.r));
    ASSERT_GE(a.count() + b.count(), HV::GP::DETAIL::LargeUnionBands::kMinNodes);
    pixman_region32_union(&pu.r, &pa.r, &pb.r);
    const std::vector<Rect> expected = rectsOf(pu.r);
    const std::string tag = "seed " + std::to_string(seed);

    Region fresh, fewer(Rect{0, 0, 3, 3}), more(b), inA(a), inB(b);
    fewer.addRect(Rect{5, 5, 9, 9});
    more.addRect(Rect{-90, -90, -80, -80});
    for (Region* dst : {&fresh, &fewer, &more}) {
        dst->combine(a, b);
        ASSERT_EQ(rectsOf(*dst), expected) << tag;
        ASSERT_TRUE(bandInvariants(*dst, true)) << tag;
    }
    inA.combine(inA, b);
    ASSERT_EQ(rectsOf(inA), expected) << tag << " into a";
    inB.combine(a, inB);
    ASSERT_EQ(rectsOf(inB), expected) << tag << " into b";
    ASSERT_EQ(inB.bounds(), (Rect{pu.r.extents.x1, pu.r.extents.y1, pu.r.extents.x2, pu.r.extents.y2}))
        << tag;
    ASSERT_EQ(rectsOf(a), rectsOf(pa.r)) << tag << " a after";
}

TEST(RegionVsPixman, UnionOfLargeRegions) {
    HV::GP::DETAIL::RegionNodePool& pool = HV::GP::DETAIL::RegionNodePool::instance();
    Region::acquirePool();
    compareLargeUnions(1);  // the pool grows to what the comparison needs
    const std::size_t chunks = pool.chunkCount(), free = pool.freeCount();
    for (uint64_t seed = 2; seed < 5; ++seed) compareLargeUnions(seed);
    EXPECT_EQ(pool.chunkCount(), chunks);
    EXPECT_EQ(pool.freeCount(), free);
    Region::releasePool();
}

// Regions big enough to need more than one chunk of nodes.
TEST(RegionVsPixman, LargeCheckerboards) {
    Region a, b;
    Pix pa, pb;
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = (y % 2); x < 192; x += 2) {
            const Rect cell{x, y, x + 1, y + 1};
            a.addRect(cell);
            pa.addRect(cell);
            const Rect shifted{x + 1, y, x + 2, y + 1};
            b.addRect(shifted);
            pb.addRect(shifted);
        }
    EXPECT_EQ(a.count(), 96 * 96);
    Region u, i;
    u.combine(a, b);
    i.intersect(a, b);
    Pix pu, pi;
    pixman_region32_union(&pu.r, &pa.r, &pb.r);
    pixman_region32_intersect(&pi.r, &pa.r, &pb.r);
    EXPECT_EQ(rectsOf(u), rectsOf(pu.r));
    EXPECT_TRUE(bandInvariants(u, true));
    EXPECT_EQ(rectsOf(i), rectsOf(pi.r));
    EXPECT_TRUE(i.isEmpty());

    Region again;
    again.combine(u, a);
    EXPECT_EQ(rectsOf(again), rectsOf(pu.r));
}

}  // namespace
