// Figures of the control panel's skin, read from the resources linked into this program as the
// panel reads them: loading every picture the default sheet asks for through the resource
// manager's own lookup (a manager with nothing cached, as at the panel's start), beside only
// reading the pictures' bytes, and parsing and compiling the sheet itself once its pictures are
// cached.
#include <style/compiled_style_sheet.h>
#include <style/skin_style_resources.h>
#include <style/style_parser2.h>

#include <gp/stream.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>
#include <uia/app_module.h>
#include <uia/picture.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using HV::GWD::ManagerContainer;
using HV::GWD::ResourceKind;

class BenchModule : public HV::UIA::AppModule {
public:
    bool createApplication() override { return false; }
    void shutdown(bool) override {}
};

// The widget library started once for the whole program.
struct Library {
    Library() {
        HV::GWD::installStyleEngine();
        HV::GWD::initialize(HV::GWD::kLibraryVersion, HV::GWD::kBuildWord);
    }
    BenchModule module;
};

Library& library() {
    static Library started;
    return started;
}

std::string readAll(HV::GP::Stream& stream) {
    std::string bytes;
    char buffer[16384];
    while (std::uint32_t got = stream.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
}

std::string sheetText() {
    auto stream =
        ManagerContainer::instance()->getResourceStream("DefaultStyles.txt", ResourceKind::kStyleSheet);
    return stream ? readAll(*stream) : std::string();
}

// The distinct pictures the sheet names.
std::set<std::string> pictureNames() {
    HV::GWD::StyleParser2 parser(nullptr);
    parser.processString(sheetText());
    std::set<std::string> names;
    for (const auto& style : parser.styles())
        for (const auto& property : style.properties)
            if (*property.name == "image" && property.unit == HV::GWD::Property::kUrl)
                names.insert(std::get<std::string>(property.value));
    return names;
}

// Runs `use` on a fresh stream of every picture the sheet names, once per iteration.
template <class Use>
void forEachPictureStream(benchmark::State& state, Use&& use) {
    library();
    const std::set<std::string> names = pictureNames();
    for (auto _ : state)
        for (const std::string& name : names)
            use(name, *ManagerContainer::instance()->getResourceStream(name, ResourceKind::kPicture));
    state.counters["pictures"] = static_cast<double>(names.size());
}

// The pictures the default sheet asks the resources for, with the properties it asks with: what
// the panel looks up while it loads the sheet at start.
class RecordingResources : public HV::GWD::SkinStyleResources {
public:
    const HV::UIA::Picture* getPicture(const std::string& name,
                                       const HV::UIA::PictureProperties& properties) override {
        requests.emplace_back(name, properties);
        return SkinStyleResources::getPicture(name, properties);
    }
    std::vector<std::pair<std::string, HV::UIA::PictureProperties>> requests;
};

void LoadAllSkinPictures(benchmark::State& state) {
    library();
    RecordingResources recorder;
    HV::GWD::CompiledStyleSheet sheet(&recorder);
    sheet.load("DefaultStyles.txt");
    std::int64_t pixels = 0;
    for (auto _ : state) {
        ManagerContainer manager;  // nothing found or cached yet
        for (const auto& [name, properties] : recorder.requests) {
            const HV::UIA::Picture* picture = manager.getPicture(name, properties);
            if (!picture) {
                state.SkipWithError(name.c_str());
                return;
            }
            pixels += std::int64_t{picture->width} * picture->height;
        }
    }
    state.counters["lookups"] = static_cast<double>(recorder.requests.size());
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(LoadAllSkinPictures)->Unit(benchmark::kMicrosecond);

// The floor under the decoding: opening the same resources and copying out their bytes.
void ReadAllSkinPictureBytes(benchmark::State& state) {
    std::int64_t bytes = 0;
    forEachPictureStream(state, [&](const std::string&, HV::GP::Stream& stream) {
        const std::string data = readAll(stream);
        bytes += static_cast<std::int64_t>(data.size());
        benchmark::DoNotOptimize(data.data());
    });
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ReadAllSkinPictureBytes)->Unit(benchmark::kMicrosecond);

// Loading the default sheet as the panel does at start, with its pictures and fonts cached.
void LoadDefaultSheet(benchmark::State& state) {
    library();
    HV::GWD::CompiledStyleSheet sheet(&HV::GWD::skinStyleResources());
    sheet.load("DefaultStyles.txt");  // fills the caches
    for (auto _ : state) benchmark::DoNotOptimize(sheet.load("DefaultStyles.txt"));
}
BENCHMARK(LoadDefaultSheet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
