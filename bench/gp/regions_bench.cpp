// Region union and intersection against pixman on the same inputs in the same run. Each input is
// the union of N random rectangles scattered over a square whose side grows with sqrt(N), so the
// density (and with it the shape of the bands) stays alike from size to size.
//
// Our nodes live in a shared pool, so where they lie in memory could depend on what the pool
// served before. The inputs are built once per size: "Fresh" ones from a pool that has served
// little, "Aged" ones after regions of all sizes were built and freed in random order, as after a
// long session. The two should not differ; if they do, the pool scatters nodes.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include <gp/region.h>

#include "region_inputs.h"

namespace {

using HV::GP::Rect;
using HV::GP::Region;
using HV::GP::Test::build;
using HV::GP::Test::Rng;

std::vector<Rect> randomRects(int n, uint64_t seed) {
    Rng rng(seed);
    const int32_t side = int32_t(40 * std::sqrt(double(n))) + 40;
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) {
        const int32_t x = rng.in(0, side), y = rng.in(0, side);
        out.push_back(Rect{x, y, x + rng.in(4, 60), y + rng.in(4, 60)});
    }
    return out;
}

struct PixmanRegion {
    pixman_region32_t r;
    explicit PixmanRegion(const std::vector<Rect>& rects) {
        pixman_region32_init(&r);
        for (const Rect& rc : rects)
            pixman_region32_union_rect(&r, &r, rc.x0, rc.y0, unsigned(rc.x1 - rc.x0),
                                       unsigned(rc.y1 - rc.y0));
    }
    ~PixmanRegion() { pixman_region32_fini(&r); }
};

constexpr int kSizes[] = {8, 64, 512, 4096};

struct Inputs {
    Region freshA, freshB, agedA, agedB;
    PixmanRegion pa, pb;

    explicit Inputs(int n) : pa(randomRects(n, 1)), pb(randomRects(n, 2)) {}
};

Inputs* gInputs[std::size(kSizes)];

Inputs& inputs(int n) {
    for (std::size_t i = 0; i < std::size(kSizes); ++i)
        if (kSizes[i] == n) return *gInputs[i];
    std::abort();
}

// Builds regions of every size and frees them in random order, several times over.
void agePool() {
    Rng rng(99);
    for (int round = 0; round < 6; ++round) {
        std::vector<Region> live;
        for (int n : kSizes)
            for (int k = 0; k < 2; ++k) live.push_back(build(randomRects(n, rng.next())));
        for (int k = 0; k < 200; ++k) live.push_back(build(randomRects(rng.in(1, 30), rng.next())));
        while (!live.empty()) {
            const std::size_t victim = rng.next() % live.size();
            std::swap(live[victim], live.back());
            live.pop_back();
        }
    }
}

void prepareInputs() {
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        gInputs[i] = new Inputs(kSizes[i]);
        gInputs[i]->freshA = build(randomRects(kSizes[i], 1));
        gInputs[i]->freshB = build(randomRects(kSizes[i], 2));
    }
    agePool();
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        gInputs[i]->agedA = build(randomRects(kSizes[i], 1));
        gInputs[i]->agedB = build(randomRects(kSizes[i], 2));
    }
}

void label(benchmark::State& state, const Inputs& in, int resultRects) {
    state.counters["rects_in"] = double(in.freshA.count() + in.freshB.count());
    state.counters["rects_out"] = double(resultRects);
}

template <bool aged>
void BM_Union_Ours(benchmark::State& state) {
    Inputs& in = inputs(int(state.range(0)));
    const Region& a = aged ? in.agedA : in.freshA;
    const Region& b = aged ? in.agedB : in.freshB;
    Region dst;
    for (auto _ : state) {
        dst.combine(a, b);
        benchmark::DoNotOptimize(dst.head());
    }
    label(state, in, dst.count());
}

void BM_Union_Pixman(benchmark::State& state) {
    Inputs& in = inputs(int(state.range(0)));
    pixman_region32_t dst;
    pixman_region32_init(&dst);
    for (auto _ : state) {
        pixman_region32_union(&dst, &in.pa.r, &in.pb.r);
        benchmark::DoNotOptimize(dst.data);
    }
    label(state, in, pixman_region32_n_rects(&dst));
    pixman_region32_fini(&dst);
}

template <bool aged>
void BM_Intersect_Ours(benchmark::State& state) {
    Inputs& in = inputs(int(state.range(0)));
    const Region& a = aged ? in.agedA : in.freshA;
    const Region& b = aged ? in.agedB : in.freshB;
    Region dst;
    for (auto _ : state) {
        dst.intersect(a, b);
        benchmark::DoNotOptimize(dst.head());
    }
    label(state, in, dst.count());
}

void BM_Intersect_Pixman(benchmark::State& state) {
    Inputs& in = inputs(int(state.range(0)));
    pixman_region32_t dst;
    pixman_region32_init(&dst);
    for (auto _ : state) {
        pixman_region32_intersect(&dst, &in.pa.r, &in.pb.r);
        benchmark::DoNotOptimize(dst.data);
    }
    label(state, in, pixman_region32_n_rects(&dst));
    pixman_region32_fini(&dst);
}

// Dirty-rectangle bookkeeping as a window does it: many small rectangles added one by one to a
// region that starts empty each frame.
void BM_AddRects_Ours(benchmark::State& state) {
    const std::vector<Rect> rects = randomRects(int(state.range(0)), 3);
    int n = 0;
    for (auto _ : state) {
        Region dirty;
        for (const Rect& r : rects) dirty.addRect(r);
        n = dirty.count();
        benchmark::DoNotOptimize(dirty.head());
    }
    state.counters["rects_out"] = n;
}

void BM_AddRects_Pixman(benchmark::State& state) {
    const std::vector<Rect> rects = randomRects(int(state.range(0)), 3);
    int n = 0;
    for (auto _ : state) {
        pixman_region32_t dirty;
        pixman_region32_init(&dirty);
        for (const Rect& r : rects)
            pixman_region32_union_rect(&dirty, &dirty, r.x0, r.y0, unsigned(r.x1 - r.x0),
                                       unsigned(r.y1 - r.y0));
        n = pixman_region32_n_rects(&dirty);
        benchmark::DoNotOptimize(dirty.data);
        pixman_region32_fini(&dirty);
    }
    state.counters["rects_out"] = n;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes) b->Arg(n);
}

BENCHMARK(BM_Union_Ours<false>)->Name("BM_Union_Ours_Fresh")->Apply(sizes);
BENCHMARK(BM_Union_Ours<true>)->Name("BM_Union_Ours_Aged")->Apply(sizes);
BENCHMARK(BM_Union_Pixman)->Apply(sizes);
BENCHMARK(BM_Intersect_Ours<false>)->Name("BM_Intersect_Ours_Fresh")->Apply(sizes);
BENCHMARK(BM_Intersect_Ours<true>)->Name("BM_Intersect_Ours_Aged")->Apply(sizes);
BENCHMARK(BM_Intersect_Pixman)->Apply(sizes);
BENCHMARK(BM_AddRects_Ours)->RangeMultiplier(8)->Range(8, 512);
BENCHMARK(BM_AddRects_Pixman)->RangeMultiplier(8)->Range(8, 512);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepareInputs();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
