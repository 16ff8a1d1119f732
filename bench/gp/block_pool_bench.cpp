// The block pool against the global allocator for the load it serves: bursts of small, equally
// sized elements taken and returned (lock blocks, rectangle nodes).
#include <gp/regular_allocator.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_PoolBurst(benchmark::State& state) {
    HV::GP::DA::RegularAllocator pool;
    pool.configure(32, 8192, 6710886);
    std::vector<void*> held(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& p : held) {
            p = pool.getBlock();
        }
        for (void* p : held) {
            pool.putBlock(p);
        }
        benchmark::DoNotOptimize(held.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    pool.releaseAll();
}

void BM_NewDeleteBurst(benchmark::State& state) {
    std::vector<void*> held(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (auto& p : held) {
            p = ::operator new(32);
        }
        for (void* p : held) {
            ::operator delete(p);
        }
        benchmark::DoNotOptimize(held.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_PoolBurst)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_NewDeleteBurst)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK_MAIN();
