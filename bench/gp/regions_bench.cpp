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

#include <time.h>

#include <algorithm>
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
using HV::GP::test::build;
using HV::GP::test::Rng;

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

constexpr int kSizes[] = {4, 8, 64, 512, 4096};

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

// The calling thread's processor time: on a busy machine a batch that loses the processor would
// otherwise count the other programs' time as its own.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Runs the contestants by turns, a batch of calls each, the first of them moving round from turn
// to turn, so that a change in the machine's speed meets all of them alike. A batch lasts about
// 100 us of pixman's time. Each contestant's figure is the median of its batches' processor times,
// so a batch that an interrupt or another program's cache traffic slowed does not count. The time
// reported is our fresh regions' per batch; the counters give each contestant's median time per
// call and ours as a ratio of pixman's.
template <class Ours, class Aged, class Pixman>
void interleaved(benchmark::State& state, Ours ours, Aged aged, Pixman pixman) {
    int batch = 1;
    for (const double begin = threadSeconds(); threadSeconds() - begin < 100e-6; ++batch) pixman();
    auto run = [&](std::size_t who) {
        const double begin = threadSeconds();
        switch (who) {
            case 0:
                for (int i = 0; i < batch; ++i) ours();
                break;
            case 1:
                for (int i = 0; i < batch; ++i) aged();
                break;
            default:
                for (int i = 0; i < batch; ++i) pixman();
                break;
        }
        return threadSeconds() - begin;
    };
    std::vector<double> spent[3];
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t who = (turn + k) % 3;
            spent[who].push_back(run(who));
        }
        ++turn;
        state.SetIterationTime(spent[0].back());
    }
    const double oursBatch = median(spent[0]), agedBatch = median(spent[1]), pixmanBatch = median(spent[2]);
    state.counters["ours_ns"] = 1e9 * oursBatch / batch;
    state.counters["aged_ns"] = 1e9 * agedBatch / batch;
    state.counters["pixman_ns"] = 1e9 * pixmanBatch / batch;
    state.counters["ratio"] = oursBatch / pixmanBatch;
    state.counters["aged_ratio"] = agedBatch / pixmanBatch;
}

void BM_Union(benchmark::State& state) {
    Inputs& in = inputs(int(state.range(0)));
    Region fresh, aged;
    pixman_region32_t theirs;
    pixman_region32_init(&theirs);
    interleaved(
        state, [&] { fresh.combine(in.freshA, in.freshB), benchmark::DoNotOptimize(fresh.head()); },
        [&] { aged.combine(in.agedA, in.agedB), benchmark::DoNotOptimize(aged.head()); },
        [&] { pixman_region32_union(&theirs, &in.pa.r, &in.pb.r), benchmark::DoNotOptimize(theirs.data); });
    label(state, in, fresh.count());
    if (fresh.count() != pixman_region32_n_rects(&theirs))
        state.SkipWithError("results differ from pixman's");
    pixman_region32_fini(&theirs);
}

void BM_Intersect(benchmark::State& state) {
    Inputs& in = inputs(int(state.range(0)));
    Region fresh, aged;
    pixman_region32_t theirs;
    pixman_region32_init(&theirs);
    interleaved(
        state, [&] { fresh.intersect(in.freshA, in.freshB), benchmark::DoNotOptimize(fresh.head()); },
        [&] { aged.intersect(in.agedA, in.agedB), benchmark::DoNotOptimize(aged.head()); },
        [&] {
            pixman_region32_intersect(&theirs, &in.pa.r, &in.pb.r), benchmark::DoNotOptimize(theirs.data);
        });
    label(state, in, fresh.count());
    if (fresh.count() != pixman_region32_n_rects(&theirs))
        state.SkipWithError("results differ from pixman's");
    pixman_region32_fini(&theirs);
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

BENCHMARK(BM_Union)->Apply(sizes)->UseManualTime()->Iterations(200);
BENCHMARK(BM_Intersect)->Apply(sizes)->UseManualTime()->Iterations(200);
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
