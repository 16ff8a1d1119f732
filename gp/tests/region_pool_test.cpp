// The node pool behind regions: its counted start and stop, and regions used on several threads
// at once (run under TSan for the pool lock).

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "region_checks.h"
#include "region_node_pool.h"

namespace {

using namespace HV::GP::test;
using HV::GP::DETAIL::RegionNodePool;

TEST(RegionPool, UseCountedStartAndStop) {
    RegionNodePool& pool = RegionNodePool::instance();
    Region::acquirePool();
    Region::acquirePool();
    EXPECT_GE(pool.chunkCount(), 1u);
    Region::releasePool();
    EXPECT_GE(pool.chunkCount(), 1u);  // one user is left
    Region::releasePool();
    EXPECT_EQ(pool.chunkCount(), 0u);
    Region::releasePool();  // below zero: nothing
    EXPECT_EQ(pool.chunkCount(), 0u);

    // A stopped pool starts again on first use, and a later acquire keeps what it has.
    {
        Region r(Rect{0, 0, 2, 2});
        r.addRect(Rect{4, 0, 6, 2});
        EXPECT_EQ(r.count(), 2);
    }
    Region::acquirePool();
    EXPECT_EQ(pool.chunkCount(), 1u);
    Region::releasePool();
}

TEST(RegionPool, NodesGoBackToThePool) {
    RegionNodePool& pool = RegionNodePool::instance();
    Region::acquirePool();
    const std::size_t freeAtStart = pool.freeCount();
    {
        Region a, b, c;
        for (int32_t i = 0; i < 50; ++i) a.addRect(Rect{i * 3, 0, i * 3 + 1, 5});
        b.addRect(Rect{0, 2, 200, 3});
        b.addRect(Rect{0, 4, 1, 9});
        c.combine(a, b);
        c.intersect(c, a);
        a.copyTo(b);  // onto fewer nodes
        b.intersect(b, Region(Rect{0, 0, 10, 10}));
        b.copyTo(a);  // onto more nodes
        Region moved(std::move(c));
        EXPECT_LT(pool.freeCount(), freeAtStart);
    }
    EXPECT_EQ(pool.freeCount(), freeAtStart);
    Region::releasePool();
}

// Worker threads build and combine their own regions and hand some to a neighbour, which frees
// them, so nodes move between threads through the pool all the time.
TEST(RegionPool, RegionsOnSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;

    struct Mailbox {
        std::mutex m;
        std::deque<Region> regions;
    };
    Mailbox boxes[kThreads];
    std::atomic<int> failures{0};

    Region::acquirePool();
    auto worker = [&](int id) {
        Rng rng(uint64_t(id) + 1);
        for (int round = 0; round < kRounds; ++round) {
            Region a, b;
            Pix pa, pb;
            for (int k = 0; k < 6; ++k) {
                const Rect r{rng.in(0, 40), rng.in(0, 40), rng.in(41, 64), rng.in(41, 64)};
                const Rect s{rng.in(0, 60), rng.in(0, 60), 0, 0};
                const Rect t{s.x0, s.y0, s.x0 + rng.in(1, 8), s.y0 + rng.in(1, 8)};
                a.addRect(k % 2 ? r : t);
                pa.addRect(k % 2 ? r : t);
                b.addRect(t);
                pb.addRect(t);
            }
            Region u;
            u.combine(a, b);
            Pix pu;
            pixman_region32_union(&pu.r, &pa.r, &pb.r);
            if (!bandInvariants(u, true) || !(rectsOf(u) == rectsOf(pu.r))) ++failures;

            {
                Mailbox& next = boxes[(id + 1) % kThreads];
                std::lock_guard<std::mutex> lock(next.m);
                next.regions.push_back(std::move(u));
            }
            std::deque<Region> mine;
            {
                std::lock_guard<std::mutex> lock(boxes[id].m);
                mine.swap(boxes[id].regions);
            }
            for (Region& r : mine) r.intersect(r, a);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    for (std::thread& t : threads) t.join();
    for (Mailbox& box : boxes) box.regions.clear();
    Region::releasePool();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
