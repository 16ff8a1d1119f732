// Text figures of the UI layer: drawing a 40-character line with every glyph already cached,
// beside only measuring it.
#include <uia/font.h>
#include <uia/picture.h>

#include <gp/memory_storage.h>
#include <gp/stream.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The 40 passed to drawText and to SetItemsProcessed below must stay equal to this line's length;
// measureWidth is given -1 instead.
constexpr char16_t kLine[] = u"Sample rate 48000 Hz, buffer 256 samples";  // 40 characters

class LoadedFont {
public:
    LoadedFont() {
        // A missing file leaves bytes_ empty; the benchmarks then check loaded() and skip.
        std::ifstream file("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(file), {});
        HV::GP::MemoryStorage storage(bytes_.data(), bytes_.size());
        HV::GP::Stream stream(&storage);
        HV::UIA::FontDescription description;
        description.name = u"bench";
        description.pixelSize = 13;
        loaded_ = font_.loadFromStream(stream, description);
    }
    const HV::UIA::Font& font() const { return font_; }
    bool loaded() const { return loaded_; }

private:
    // Declared before font_, so the bytes the storage reads are destroyed only after the font.
    std::vector<char> bytes_;
    HV::UIA::Font font_;
    bool loaded_ = false;
};

void DrawLineWarmCache(benchmark::State& state) {
    LoadedFont font;
    // SkipWithError returns void, so its call can stand in the return statement.
    if (!font.loaded()) return state.SkipWithError("fonts-open-sans is not installed");
    HV::UIA::Picture canvas;
    canvas.resize(400, 40, true);
    canvas.fill(0xFF202020);
    const HV::GP::Rect box{0, 0, 400, 40};
    font.font().drawText(canvas, box, kLine, 40, 0xFFE0E0E0, HV::UIA::Font::kAlignLeft,
                         0);  // warms the cache
    for (auto _ : state) {
        font.font().drawText(canvas, box, kLine, 40, 0xFFE0E0E0, HV::UIA::Font::kAlignLeft, 0);
        benchmark::DoNotOptimize(canvas.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(DrawLineWarmCache);

void MeasureLine(benchmark::State& state) {
    LoadedFont font;
    if (!font.loaded()) return state.SkipWithError("fonts-open-sans is not installed");
    // This untimed call fills the cache, as the first drawText does above, so the loop times only
    // cached measuring.
    benchmark::DoNotOptimize(font.font().measureWidth(kLine, -1));
    for (auto _ : state) benchmark::DoNotOptimize(font.font().measureWidth(kLine, -1));
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(MeasureLine);

}  // namespace

BENCHMARK_MAIN();
