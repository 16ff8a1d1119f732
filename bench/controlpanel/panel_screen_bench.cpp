// The control panel's screen figures with its linked skin: the program from its start to the
// first frame of its window on a private X server, a repaint of each tab in this process (the
// tab shown again: restyle, layout and paint of the whole panel; and a plain repaint), and the
// processor time the running program takes while idle for 10 s, polling a simulated Velmo.
// Compare with bench_skin_pictures' decoding of every picture of the skin.
#include "../gwd/headless_pane.h"
#include "control_panel.h"

#include <style/compiled_style_sheet.h>

#include <gp/init.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>

#include <hvtest/built_files.h>
#include <hvtest/peer_process.h>
#include <hvtest/temp_root.h>
#include <hvtest/xvfb_server.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Host = hvbench::HeadlessPane;

// The libraries started as the program starts them, the default sheet loaded, and the panel in a
// pane of its content's size.
struct Panel {
    Panel() {
        HV::GP::init(HV::GP::makeApplicationCode('B', 'E', 'N', 'C'), u"Bench", HV::GP::kLibraryVersion,
                     HV::GP::kBuildWord);
        HV::GWD::installStyleEngine();
        HV::GWD::initialize(HV::GWD::kLibraryVersion, HV::GWD::kBuildWord);
        HV::GWD::ManagerContainer::getStyleSheetManager()->loadStyleSheet("DefaultStyles.txt");
        panel = boost::make_shared<ControlPanel>(nullptr, nullptr);
        host = std::make_unique<Host>();
        host->setRootWidget(panel, u"RootPanel");
        panel->initialize();
        const HV::GWD::WidgetSize size = panel->contentSize();
        host->core.resized(size.width, size.height);
        for (int i = 0; i < 3; ++i) host->core.tick();
    }
    ~Panel() {
        host->setRootWidget(nullptr, u"");
        host.reset();
        panel.reset();
        HV::GWD::terminate();
        HV::GP::shutdown();
    }
    std::unique_ptr<Host> host;
    boost::shared_ptr<ControlPanel> panel;
};

Panel& panel() {
    static Panel started;
    return started;
}

// The tab shown again, as a click on its button does: the whole panel restyled, laid out and
// painted.
void ShowTab(benchmark::State& state) {
    Panel& p = panel();
    const auto tab = static_cast<ControlPanel::eTab>(state.range(0));
    p.panel->showTab(tab);
    p.host->core.tick();
    for (auto _ : state) {
        p.panel->showTab(tab);
        p.host->core.tick();
    }
    state.counters["pixels"] = double(p.host->size().width) * p.host->size().height;
}
BENCHMARK(ShowTab)->ArgName("tab")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Only the paint: the whole panel invalidated and painted again.
void RepaintTab(benchmark::State& state) {
    Panel& p = panel();
    p.panel->showTab(static_cast<ControlPanel::eTab>(state.range(0)));
    p.host->core.tick();
    for (auto _ : state) {
        p.panel->invalidate();
        p.host->core.tick();
    }
}
BENCHMARK(RepaintTab)->ArgName("tab")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The driver host with one simulated Velmo in a machine root of its own, and the X server the
// program draws on.
struct Machine {
    Machine() {
        host = std::make_unique<hv::test::PeerProcess>(
            hv::test::builtFile("hvhost"),
            std::vector<std::string>{"--driver", hv::test::builtFile("hvvelmousb.so"), "--bus", "usb", "1"});
        for (int i = 0; i < 100 && !working(); ++i) std::this_thread::sleep_for(50ms);
        display = XOpenDisplay(server.name().c_str());
    }
    ~Machine() {
        if (display) XCloseDisplay(display);
        host->kill(SIGTERM);
    }
    static bool working() {
        std::string out;
        hv::test::runShellCommand(hv::test::builtFile("hvhost") + " ctl list", &out);
        return out.find(" working ") != std::string::npos;
    }
    // The program on the server; the time its first top-level window was mapped and the time
    // the header's pixel at (5, 5) first showed `painted` (any colour but black when 0).
    std::unique_ptr<hv::test::PeerProcess> start(Clock::time_point& mapped, Clock::time_point& painted,
                                                 unsigned long frame = 0) {
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, True);
        auto program = std::make_unique<hv::test::PeerProcess>(
            "/usr/bin/env", std::vector<std::string>{"-u", "HV_DISPLAY", "DISPLAY=" + server.name(),
                                                     hv::test::builtFile("hvvelmocpl")});
        ::Window window = 0;
        const auto deadline = Clock::now() + 10s;
        while (!window && Clock::now() < deadline) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MapNotify && !event.xmap.override_redirect) window = event.xmap.window;
            }
            if (!window) std::this_thread::sleep_for(200us);
        }
        mapped = Clock::now();
        painted = mapped;
        while (window && Clock::now() < deadline) {
            XImage* image = XGetImage(display, window, 5, 5, 1, 1, AllPlanes, ZPixmap);
            const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
            if (image) XDestroyImage(image);
            if (frame ? (pixel & 0xFFFFFF) == frame : (pixel & 0xFFFFFF) != 0) break;
            std::this_thread::sleep_for(200us);
        }
        painted = Clock::now();
        shown = window;
        XSelectInput(display, DefaultRootWindow(display), NoEventMask);
        return program;
    }

    hv::test::TempRoot root{"hvcpl-screen-bench"};
    hv::test::XvfbServer server;
    std::unique_ptr<hv::test::PeerProcess> host;
    Display* display = nullptr;
    ::Window shown = 0;
};

// The header's pixel at (5, 5) of the settled window.
unsigned long settledFrame(Machine& machine) {
    Clock::time_point mapped, painted;
    auto program = machine.start(mapped, painted);
    std::this_thread::sleep_for(1s);
    XImage* image = XGetImage(machine.display, machine.shown, 5, 5, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
    if (image) XDestroyImage(image);
    program->kill(SIGTERM);
    return pixel;
}

// From the program's start to its window's first painted frame.
void StartToFirstFrame(benchmark::State& state) {
    if (!hv::test::XvfbServer::installed()) return state.SkipWithError("Xvfb is not installed");
    Machine machine;
    if (!machine.display) return state.SkipWithError("no X server");
    const unsigned long frame = settledFrame(machine);
    double toMap = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        Clock::time_point mapped, painted;
        auto program = machine.start(mapped, painted, frame);
        state.SetIterationTime(std::chrono::duration<double>(painted - begin).count());
        toMap += std::chrono::duration<double, std::milli>(mapped - begin).count();
        program->kill(SIGTERM);
    }
    state.counters["to_map_ms"] = toMap / double(state.iterations());
}
BENCHMARK(StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// User and system time of a process in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user + system;
}

// The running program, shown and polling the device every 800 ms, left alone for 10 s.
void IdleCpuOver10s(benchmark::State& state) {
    if (!hv::test::XvfbServer::installed()) return state.SkipWithError("Xvfb is not installed");
    Machine machine;
    if (!machine.display) return state.SkipWithError("no X server");
    double percent = 0;
    for (auto _ : state) {
        Clock::time_point mapped, painted;
        auto program = machine.start(mapped, painted);
        std::this_thread::sleep_for(1s);
        const long before = cpuTicks(program->pid());
        const Clock::time_point begin = Clock::now();
        std::this_thread::sleep_for(10s);
        const long used = cpuTicks(program->pid()) - before;
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(double(used) / double(::sysconf(_SC_CLK_TCK)));
        percent = 100.0 * double(used) / double(::sysconf(_SC_CLK_TCK)) / seconds;
        program->kill(SIGTERM);
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(IdleCpuOver10s)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
