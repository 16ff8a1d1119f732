// The streaming thread's own work per period: moving ten inputs from the shared ring to the
// host's buffers (shifted up) and ten outputs back (shifted down), at the process-buffer sizes
// the device offers.
#include <host_buffers.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_PeriodExchange(benchmark::State& state) {
    const auto bufferSize = static_cast<ULONG>(state.range(0));
    std::vector<std::uint64_t> memory(sharedBufferSize(bufferSize, kDriverChannels, kDriverChannels) / 8 + 1);
    auto* ring = reinterpret_cast<SharedBufferHeader*>(memory.data());
    *ring = {static_cast<std::uint32_t>(sharedBufferSize(bufferSize, 10, 10)),
             bufferSize,
             10,
             10,
             0x3FF,
             0,
             0x3FF,
             0,
             1,
             1};
    HostBuffers host;
    host.allocate(bufferSize);
    ULONG period = 2;
    for (auto _ : state) {
        const int half = static_cast<int>(period % 2);
        copyInputs(ring, host, 0x3FF, half, period);
        benchmark::ClobberMemory();
        copyOutputs(ring, host, 0x3FF, half, period);
        benchmark::ClobberMemory();
        ++period;
    }
    state.SetItemsProcessed(state.iterations() * bufferSize * 2 * kDriverChannels);
}

BENCHMARK(BM_PeriodExchange)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
