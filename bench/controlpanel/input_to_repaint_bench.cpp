// Input to repaint on the control panel's UI thread: the input that arrives while the Channel
// Setup tab's poll runs waits for it, then its change is laid out and painted. With a healthy
// simulated Velmo the poll is sixteen answered vendor requests; with a Velmo that gives no answer
// at all, the poll backs off, so most polls send nothing and the others stop at their first
// time-out. The cost of one unanswered request is measured beside them: a poll without the
// back-off would send sixteen of them.
#include "channel_setup_tab.h"

#include "recording_tab_host.h"
#include "style_engine_support.h"
#include "velmo_machine.h"

#include <gwd/background_drawing_canvas.h>
#include <gwd/init.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using HV::GWD::test::TestPane;

// The kernel driver with a Velmo, a device object on it, and the tab shown in a pane beside a
// label that the input changes.
// The widget library with the style engine, outliving every widget and pane.
struct WidgetLibrary {
    WidgetLibrary() {
        HV::GWD::installStyleEngine(&HV::GWD::test::engineResources());
        HV::GWD::initialize(HV::GWD::kLibraryVersion, HV::GWD::kBuildWord);
    }
    ~WidgetLibrary() { HV::GWD::terminate(); }
};

struct Panel {
    Panel() {
        ok = machine.started() && machine.plug() != 0 && device.start([] {});
        host = std::make_unique<RecordingTabHost>(&device);
        host->tab = TabHost::kChannelSetupTab;
        root = boost::make_shared<HV::GWD::Bar>();
        root->init(HV::GWD::Bar::kTopToBottom, nullptr);
        tab = boost::make_shared<ChannelSetupTab>();
        tab->setHost(host.get());
        root->addChild(tab, u"ChannelSetupTab");
        label = boost::make_shared<HV::GWD::Label>();
        label->init(u"0", nullptr);
        root->addChild(label, u"input");
        pane.setSize(HV::GWD::WidgetSize{640, 480});
        pane.setRootWidget(root, u"RootPanel");
        tab->onShow();
        repaint();
    }
    ~Panel() {
        pane.setRootWidget(nullptr, u"");
        device.stop();
    }

    void repaint() {
        HV::GP::Region dirty;
        pane.update(HV::GP::Rect{0, 0, 640, 480}, dirty);
        canvas.resize(HV::GWD::CanvasSize{640, 480});
        pane.draw(canvas, dirty, 0);
    }

    WidgetLibrary library;
    HV::HWA2::test::VelmoMachine machine;
    AudioInterfaceDevice device;
    bool ok = false;
    std::unique_ptr<RecordingTabHost> host;
    TestPane pane;
    HV::GWD::BackgroundDrawingCanvas canvas;
    boost::shared_ptr<HV::GWD::Bar> root;
    boost::shared_ptr<ChannelSetupTab> tab;
    boost::shared_ptr<HV::GWD::Label> label;
};

Panel* gPanel = nullptr;

int noAnswer() {
    hv::usb::Fault fault;
    fault.kind = hv::usb::FaultKind::NoAnswer;
    fault.endpoint = 0;
    fault.count = 0;
    return gPanel->machine.usbBus().addFault(fault);
}

// Polls the tab, then shows the input's change and repaints.
void inputAfterPoll(benchmark::State& state) {
    double worst = 0;
    int input = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        gPanel->tab->refresh();
        gPanel->label->setText(std::u16string(1, static_cast<char16_t>(u'0' + ++input % 10)));
        gPanel->repaint();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["worst_ms"] = worst;
}

void BM_InputToRepaint_HealthyVelmo(benchmark::State& state) {
    if (!gPanel->ok) return state.SkipWithError("the Velmo did not open");
    inputAfterPoll(state);
}

void BM_InputToRepaint_UnansweringVelmo(benchmark::State& state) {
    if (!gPanel->ok) return state.SkipWithError("the Velmo did not open");
    const int fault = noAnswer();
    inputAfterPoll(state);
    state.counters["polls_skipped"] = gPanel->tab->backOff().skippedPolls();
    gPanel->machine.usbBus().removeFault(fault);
    while (gPanel->tab->backOff().backingOff()) gPanel->tab->refresh();
}

// What one unanswered request costs the thread that sends it.
void BM_OneUnansweredRequest(benchmark::State& state) {
    if (!gPanel->ok) return state.SkipWithError("the Velmo did not open");
    const int fault = noAnswer();
    for (auto _ : state) {
        bool on = false;
        benchmark::DoNotOptimize(
            gPanel->device.getDirectThru(0, AudioInterfaceDevice::inputPairSelector(0), on));
    }
    gPanel->machine.usbBus().removeFault(fault);
}

BENCHMARK(BM_InputToRepaint_HealthyVelmo)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
// Twenty 800-ms polls: sixteen seconds of panel time.
BENCHMARK(BM_InputToRepaint_UnansweringVelmo)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_OneUnansweredRequest)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Panel panel;
    gPanel = &panel;
    benchmark::RunSpecifiedBenchmarks();
    gPanel = nullptr;
    benchmark::Shutdown();
    return 0;
}
