// Parsing a sheet the size of the control panel's default sheet (24 KB, CR LF line ends), beside
// reading the same bytes from memory through a stream.
#include "sample_sheet.h"
#include "style_test_support.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The sample sheet's blocks repeated with their own ids (a '#' right after a type; a colour follows
// a blank) until the text reaches 24 KB.
std::string sheetOf24K() {
    const std::string sample = HV::GWD::test::sampleSheet();
    const std::size_t firstBlock = sample.find("/* ---", sample.find("rgb(99"));
    std::string text = sample.substr(0, firstBlock);
    for (int copy = 0; text.size() < 24 * 1024; ++copy) {
        std::string blocks = sample.substr(firstBlock);
        for (std::size_t at = blocks.find('#'); at != std::string::npos; at = blocks.find('#', at + 1))
            if (at > 0 && blocks[at - 1] != ' ') blocks.insert(at + 1, "c" + std::to_string(copy));
        text += blocks;
    }
    return text;
}

void parseSheet(benchmark::State& state) {
    const std::string text = sheetOf24K();
    {
        HV::GWD::test::ErrorLog log;
        HV::GWD::StyleParser2 parser(nullptr);
        if (!parser.processString(text) || !log.messages.empty()) state.SkipWithError("the sheet has errors");
        state.counters["styles"] = static_cast<double>(parser.styles().size());
        state.counters["bytes"] = static_cast<double>(text.size());
    }
    for (auto _ : state) {
        HV::GWD::StyleParser2 parser(nullptr);
        HV::GWD::test::OwnedMemoryStream stream(text);
        benchmark::DoNotOptimize(parser.processStream(stream, "DefaultStyles.txt"));
        benchmark::DoNotOptimize(parser.styles().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseSheet)->Unit(benchmark::kMicrosecond);

void readSheetBytes(benchmark::State& state) {
    const std::string text = sheetOf24K();
    for (auto _ : state) {
        HV::GWD::test::OwnedMemoryStream stream(text);
        std::string bytes(text.size(), '\0');
        benchmark::DoNotOptimize(stream.read(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(readSheetBytes)->Unit(benchmark::kMicrosecond);

// The grammar's own set-up, which every sheet and every import pays once.
void buildEmptyParse(benchmark::State& state) {
    for (auto _ : state) {
        HV::GWD::StyleParser2 parser(nullptr);
        benchmark::DoNotOptimize(parser.processString(""));
    }
}
BENCHMARK(buildEmptyParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
