// Region union and intersection against pixman on the same inputs in the same run. Each input is
// the union of N random rectangles scattered over a square whose side grows with sqrt(N), so the
// density (and with it the shape of the bands) stays alike from size to size.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <gp/Region.h>

namespace {

using HV::GP::Rect;
using HV::GP::Region;

class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return uint32_t(s_ >> 16);
    }
    int32_t in(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint32_t(hi - lo + 1)); }

private:
    uint64_t s_;
};

std::vector<Rect> randomRects(int n, uint64_t seed)
{
    Rng rng(seed);
    const int32_t side = int32_t(40 * std::sqrt(double(n))) + 40;
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) {
        const int32_t x = rng.in(0, side), y = rng.in(0, side);
        out.push_back(Rect{x, y, x + rng.in(4, 60), y + rng.in(4, 60)});
    }
    return out;
}

struct Inputs {
    Region a, b;
    pixman_region32_t pa, pb;

    explicit Inputs(int n)
    {
        pixman_region32_init(&pa);
        pixman_region32_init(&pb);
        for (const Rect& r : randomRects(n, 1)) add(a, pa, r);
        for (const Rect& r : randomRects(n, 2)) add(b, pb, r);
    }
    ~Inputs()
    {
        pixman_region32_fini(&pa);
        pixman_region32_fini(&pb);
    }

    static void add(Region& ours, pixman_region32_t& theirs, const Rect& r)
    {
        Region one(r);
        ours.combine(ours, one);
        pixman_region32_union_rect(&theirs, &theirs, r.x0, r.y0, unsigned(r.x1 - r.x0), unsigned(r.y1 - r.y0));
    }
};

void label(benchmark::State& state, const Inputs& in, int resultRects)
{
    state.counters["rects_in"] = double(in.a.count() + in.b.count());
    state.counters["rects_out"] = double(resultRects);
}

void BM_Union_Ours(benchmark::State& state)
{
    Inputs in(int(state.range(0)));
    Region dst;
    for (auto _ : state) {
        dst.combine(in.a, in.b);
        benchmark::DoNotOptimize(dst.head());
    }
    label(state, in, dst.count());
}

void BM_Union_Pixman(benchmark::State& state)
{
    Inputs in(int(state.range(0)));
    pixman_region32_t dst;
    pixman_region32_init(&dst);
    for (auto _ : state) {
        pixman_region32_union(&dst, &in.pa, &in.pb);
        benchmark::DoNotOptimize(dst.data);
    }
    label(state, in, pixman_region32_n_rects(&dst));
    pixman_region32_fini(&dst);
}

void BM_Intersect_Ours(benchmark::State& state)
{
    Inputs in(int(state.range(0)));
    Region dst;
    for (auto _ : state) {
        dst.intersect(in.a, in.b);
        benchmark::DoNotOptimize(dst.head());
    }
    label(state, in, dst.count());
}

void BM_Intersect_Pixman(benchmark::State& state)
{
    Inputs in(int(state.range(0)));
    pixman_region32_t dst;
    pixman_region32_init(&dst);
    for (auto _ : state) {
        pixman_region32_intersect(&dst, &in.pa, &in.pb);
        benchmark::DoNotOptimize(dst.data);
    }
    label(state, in, pixman_region32_n_rects(&dst));
    pixman_region32_fini(&dst);
}

// Dirty-rectangle bookkeeping as a window does it: many small rectangles added one by one to a
// region that starts empty each frame.
void BM_AddRects_Ours(benchmark::State& state)
{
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

void BM_AddRects_Pixman(benchmark::State& state)
{
    const std::vector<Rect> rects = randomRects(int(state.range(0)), 3);
    int n = 0;
    for (auto _ : state) {
        pixman_region32_t dirty;
        pixman_region32_init(&dirty);
        for (const Rect& r : rects)
            pixman_region32_union_rect(&dirty, &dirty, r.x0, r.y0, unsigned(r.x1 - r.x0), unsigned(r.y1 - r.y0));
        n = pixman_region32_n_rects(&dirty);
        benchmark::DoNotOptimize(dirty.data);
        pixman_region32_fini(&dirty);
    }
    state.counters["rects_out"] = n;
}

BENCHMARK(BM_Union_Ours)->RangeMultiplier(8)->Range(8, 4096);
BENCHMARK(BM_Union_Pixman)->RangeMultiplier(8)->Range(8, 4096);
BENCHMARK(BM_Intersect_Ours)->RangeMultiplier(8)->Range(8, 4096);
BENCHMARK(BM_Intersect_Pixman)->RangeMultiplier(8)->Range(8, 4096);
BENCHMARK(BM_AddRects_Ours)->RangeMultiplier(8)->Range(8, 512);
BENCHMARK(BM_AddRects_Pixman)->RangeMultiplier(8)->Range(8, 512);

} // namespace

BENCHMARK_MAIN();
