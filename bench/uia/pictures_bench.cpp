// Painting figures of the UI layer, each beside the plain memory operation it competes with:
// a full 800 x 600 repaint from a nine-slice skin picture beside memcpy of the same bytes, and
// compositing one row beside copying it.
#include <uia/picture.h>
#include <uia/picture_combiner.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A 64 x 64 opaque skin frame with 12-pixel margins, as a window background.
void makeSkin(HV::UIA::Picture& skin) {
    skin.resize(64, 64, true);
    for (int i = 0; i < 64 * 64; ++i)
        skin.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    skin.setVerticallyScalable(true);
    skin.setHorizontallyScalable(true);
    skin.setTopMargin(12);
    skin.setBottomMargin(12);
    skin.setLeftMargin(12);
    skin.setRightMargin(12);
    skin.computeEmptySectionMasks();
}

void NineSliceRepaint(benchmark::State& state) {
    HV::UIA::Picture skin, canvas;
    makeSkin(skin);
    canvas.resize(kWidth, kHeight, true);
    for (auto _ : state) {
        HV::UIA::drawPictureScaled(canvas, HV::GP::Rect{0, 0, kWidth, kHeight}, skin, 0, nullptr);
        benchmark::DoNotOptimize(canvas.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(NineSliceRepaint);

void MemcpyOfTheRepaint(benchmark::State& state) {
    std::vector<std::uint32_t> from(kWidth * kHeight, 0xFF123456), to(kWidth * kHeight);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(MemcpyOfTheRepaint);

// One 800-pixel row of half-transparent pixels composited onto an opaque row.
void BlendRow(benchmark::State& state) {
    HV::UIA::Picture source, target;
    source.resize(kWidth, 1, true);
    for (int i = 0; i < kWidth; ++i)
        source.pixels[i] = static_cast<std::uint32_t>(0x80 + i % 100) << 24 | (i * 977u & 0xFFFFFF);
    source.setTransparent(true);
    target.resize(kWidth, 1, true);
    target.fill(0xFF204060);
    for (auto _ : state) {
        target.copyRect(0, 0, kWidth, 1, source, 0, 0);
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * 4);
}
BENCHMARK(BlendRow);

void CopyRow(benchmark::State& state) {
    HV::UIA::Picture source, target;
    source.resize(kWidth, 1, true);
    source.fill(0xFF336699);
    target.resize(kWidth, 1, true);
    for (auto _ : state) {
        target.copyRect(0, 0, kWidth, 1, source, 0, 0);
        benchmark::DoNotOptimize(target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * 4);
}
BENCHMARK(CopyRow);

}  // namespace

BENCHMARK_MAIN();
