// The control panel's screen figures with its linked skin: the program from its start to the
// first whole frame of its window on a private X server, a repaint of each tab in this process (the
// tab shown again: restyle, layout and paint of the whole panel; and a plain repaint), and the
// processor time the running program takes while idle for 10 s, polling a simulated Velmo. The
// start and the idle time are measured beside a GTK 3 program of the panel's shape
// (gtk3_reference_panel.c), the idle time also beside xmessage. Compare the repaints with
// bench_skin_pictures' decoding of every picture of the skin.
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
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/shm.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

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

// A program started on the bench's X server, through env as the panel is.
struct Program {
    std::string name;
    std::vector<std::string> command;
    bool window = true;
    // The program's own file (after any VAR=value of env).
    std::string file() const {
        for (const std::string& part : command)
            if (part.find('=') == std::string::npos) return part;
        return {};
    }
    bool available() const { return ::access(file().c_str(), X_OK) == 0; }
};

Program panelProgram() {
    return {"panel", {hv::test::builtFile("hvvelmocpl")}};
}

// The reference: bench/controlpanel/gtk3_reference_panel.c, a GTK 3 program of the panel's shape,
// built where Debian's GTK 3 is installed. Without a session bus its accessibility bridge would
// spend the start looking for one: it is left off, as on a desktop that has no such bus.
Program gtkProgram() {
    return {"gtk3", {"NO_AT_BRIDGE=1", "GTK_A11Y=none", hv::test::builtFile("gtk3_reference_panel")}};
}

// xmessage: a plain Xt program with one window that does nothing until clicked.
Program xmessageProgram() {
    return {"xmessage", {"/usr/bin/xmessage", "Reference"}};
}

// The floor: bench/controlpanel/idle_tick_reference.c, a bare 40 ms tick without a window.
Program tickProgram() {
    return {"bare_tick", {hv::test::builtFile("idle_tick_reference")}, false};
}

// How long a program may take to show its window, and then its whole first frame.
constexpr auto kStartLimit = 10s;
// How long a program's window is left to settle before its picture is taken as its final one.
constexpr auto kSettleTime = 2s;

// A pixel of the bench's 24-bit screen as the server hands it out.
constexpr std::size_t kBytesPerPixel = 4;
// What shmat answers when it fails.
void* const kNoSharedMemory = reinterpret_cast<void*>(-1);

// A window's pixels as the server holds them, row by row without the rows' padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::string pixels;
    bool operator==(const Picture&) const = default;
};

// The driver host with one simulated Velmo in a machine root of its own, and the X server the
// programs draw on.
struct Machine {
    Machine() {
        host = std::make_unique<hv::test::PeerProcess>(
            hv::test::builtFile("hvhost"),
            std::vector<std::string>{"--driver", hv::test::builtFile("hvvelmousb.so"), "--bus", "usb", "1"});
        for (int i = 0; i < 100 && !working(); ++i) std::this_thread::sleep_for(50ms);
        display = XOpenDisplay(server.name().c_str());
        // Whatever any program draws on the server is reported, so a window is looked at again
        // only once something may have changed in it.
        int damageError = 0;
        if (display && XDamageQueryExtension(display, &damageEvent, &damageError))
            damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
        // Windows are read through memory shared with the server: the same read through the
        // connection took 20 to 60 ms for the panel's window against 1 ms for GTK's one of about
        // its size, a cost of the reading, not of either program.
        if (display && XShmQueryExtension(display)) {
            const int screen = DefaultScreen(display);
            const std::size_t screenBytes =
                std::size_t(DisplayWidth(display, screen)) * DisplayHeight(display, screen) * kBytesPerPixel;
            shared.shmid = shmget(IPC_PRIVATE, screenBytes, IPC_CREAT | 0600);
            void* memory = shared.shmid >= 0 ? shmat(shared.shmid, nullptr, 0) : kNoSharedMemory;
            if (memory != kNoSharedMemory) {
                shared.shmaddr = static_cast<char*>(memory);
                sharedBytes = screenBytes;
                XShmAttach(display, &shared);
                XSync(display, False);
            }
            // Gone once both sides have let go of it.
            if (shared.shmid >= 0) shmctl(shared.shmid, IPC_RMID, nullptr);
        }
    }
    ~Machine() {
        if (sharedBytes) {
            XShmDetach(display, &shared);
            XSync(display, False);
            shmdt(shared.shmaddr);
        }
        if (damage) XDamageDestroy(display, damage);
        if (display) XCloseDisplay(display);
        host->kill(SIGTERM);
    }
    static bool working() {
        std::string out;
        hv::test::runShellCommand(hv::test::builtFile("hvhost") + " ctl list", &out);
        return out.find(" working ") != std::string::npos;
    }
    // A program on the server; the time its first top-level window was mapped, which is `shown`
    // then (0 when none was within kStartLimit).
    std::unique_ptr<hv::test::PeerProcess> start(const Program& which, Clock::time_point& mapped) {
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, True);
        std::vector<std::string> arguments{"-u", "HV_DISPLAY", "DISPLAY=" + server.name()};
        arguments.insert(arguments.end(), which.command.begin(), which.command.end());
        auto program = std::make_unique<hv::test::PeerProcess>("/usr/bin/env", arguments);
        ::Window window = 0;
        const auto deadline = Clock::now() + kStartLimit;
        while (!window && Clock::now() < deadline) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MapNotify && !event.xmap.override_redirect) window = event.xmap.window;
            }
            if (!window) std::this_thread::sleep_for(200us);
        }
        mapped = Clock::now();
        shown = window;
        XSelectInput(display, DefaultRootWindow(display), NoEventMask);
        return program;
    }

    // The shown window's whole picture as it is on the screen now (its child windows' included);
    // empty while it is not viewable.
    Picture picture() {
        XWindowAttributes attributes;
        if (!shown || !XGetWindowAttributes(display, shown, &attributes) ||
            attributes.map_state != IsViewable)
            return {};
        XImage* image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, shared.shmaddr,
                                        &shared, attributes.width, attributes.height);
        if (!image) return {};
        Picture taken;
        if (std::size_t(image->bytes_per_line) * image->height <= sharedBytes &&
            XShmGetImage(display, shown, image, 0, 0, AllPlanes)) {
            taken = {image->width, image->height, {}};
            const std::size_t row = std::size_t(image->width) * image->bits_per_pixel / CHAR_BIT;
            for (int y = 0; y < image->height; ++y)
                taken.pixels.append(image->data + std::size_t(y) * image->bytes_per_line, row);
        }
        image->data = nullptr;  // the shared memory is not the image's to free
        XDestroyImage(image);
        return taken;
    }

    // Waits until the shown window is `settled` whole, looking again whenever anything was drawn
    // since the last look; false when it is not by `deadline`.
    bool showsWhole(const Picture& settled, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            // Emptied before the look, so what is drawn after it is reported.
            XDamageSubtract(display, damage, None, None);
            if (picture() == settled) return true;
            waitForDrawing(deadline);
        }
        return false;
    }

    hv::test::TempRoot root{"hvcpl-screen-bench"};
    hv::test::XvfbServer server;
    std::unique_ptr<hv::test::PeerProcess> host;
    Display* display = nullptr;
    int damageEvent = 0;
    Damage damage = 0;
    XShmSegmentInfo shared{0, -1, nullptr, False};
    std::size_t sharedBytes = 0;
    ::Window shown = 0;

private:
    // Until the server reports a drawing, or the deadline.
    void waitForDrawing(Clock::time_point deadline) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        for (;;) {
            bool drawn = false;
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                drawn = drawn || event.type == damageEvent + XDamageNotify;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (drawn || left.count() <= 0) return;
            ::poll(&connection, 1, int(left.count()));
        }
    }
};

// The program's window once it has settled: started alone and left for kSettleTime; empty when
// it showed no window.
Picture settledPicture(Machine& machine, const Program& which) {
    Clock::time_point mapped;
    auto program = machine.start(which, mapped);
    std::this_thread::sleep_for(kSettleTime);
    Picture settled = machine.picture();
    program->kill(SIGTERM);
    return settled;
}

// One start of a program: the seconds to its window's map and to its whole first frame.
struct Started {
    double toMap = 0;
    double toWhole = 0;
};

// The program started, timed and ended; none when its window did not show `settled` whole.
std::optional<Started> startOnce(Machine& machine, const Program& which, const Picture& settled) {
    const Clock::time_point begin = Clock::now();
    Clock::time_point mapped;
    auto program = machine.start(which, mapped);
    const bool whole = machine.shown && machine.showsWhole(settled, mapped + kStartLimit);
    const Clock::time_point painted = Clock::now();
    program->kill(SIGTERM);
    if (!whole) return std::nullopt;
    return Started{std::chrono::duration<double>(mapped - begin).count(),
                   std::chrono::duration<double>(painted - begin).count()};
}

// From the program's start to the first moment its whole window shows the picture it settles
// on, the panel's and the GTK 3 reference's by turns, the first of them changing from turn to
// turn. The time is the panel's; `ratio` is the panel's total over the reference's.
void StartToFirstFrame(benchmark::State& state) {
    if (!hv::test::XvfbServer::installed()) return state.SkipWithError("Xvfb is not installed");
    Machine machine;
    if (!machine.display) return state.SkipWithError("no X server");
    if (!machine.damage) return state.SkipWithError("the X server reports no drawing (no DAMAGE extension)");
    if (!machine.sharedBytes) return state.SkipWithError("no memory shared with the X server (MIT-SHM)");
    const Program panel = panelProgram(), reference = gtkProgram();
    const bool compared = reference.available();
    const Picture panelSettled = settledPicture(machine, panel);
    const Picture referenceSettled = compared ? settledPicture(machine, reference) : Picture{};
    if (panelSettled.pixels.empty() || (compared && referenceSettled.pixels.empty()))
        return state.SkipWithError("a program showed no window");
    double toMap = 0, panelTotal = 0, referenceTotal = 0;
    bool panelFirst = true;
    for (auto _ : state) {
        std::optional<Started> referenceStart;
        if (compared && !panelFirst) referenceStart = startOnce(machine, reference, referenceSettled);
        const std::optional<Started> panelStart = startOnce(machine, panel, panelSettled);
        if (compared && panelFirst) referenceStart = startOnce(machine, reference, referenceSettled);
        panelFirst = !panelFirst;
        if (!panelStart || (compared && !referenceStart)) {
            const std::string which = panelStart ? reference.name : panel.name;
            state.SkipWithError((which + "'s window did not show its settled picture whole").c_str());
            break;
        }
        state.SetIterationTime(panelStart->toWhole);
        toMap += panelStart->toMap;
        panelTotal += panelStart->toWhole;
        if (compared) referenceTotal += referenceStart->toWhole;
    }
    if (state.error_occurred()) return;
    const double n = double(state.iterations());
    state.counters["to_map_ms"] = 1000 * toMap / n;
    if (compared) {
        state.counters["gtk3_ms"] = 1000 * referenceTotal / n;
        state.counters["ratio"] = panelTotal / referenceTotal;
    } else {
        state.SetLabel("no reference: gtk3_reference_panel is not built (libgtk-3-dev)");
    }
}
BENCHMARK(StartToFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The processor time of all of a process's threads in seconds, to the nanosecond (the scheduler's
// own account; /proc/<pid>/stat counts 10 ms ticks, coarser than what is measured here).
double cpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onProcessor = 0;
        if (schedstat >> onProcessor) seconds += double(onProcessor) * 1e-9;
    }
    return seconds;
}

// A process without a window, started directly.
std::unique_ptr<hv::test::PeerProcess> startWindowless(const Program& which) {
    return std::make_unique<hv::test::PeerProcess>(
        which.command.front(), std::vector<std::string>(which.command.begin() + 1, which.command.end()));
}

// The running panel, shown and polling the device every 800 ms, left alone for 10 s beside the
// references over the same 10 s: the GTK 3 program (its 40 ms timer running) and xmessage on the
// same server, and a bare 40 ms tick, the floor of any program that keeps one. Each iteration is
// one such 10 s; the counters are the means over the iterations, `ratio_to_tick` the panel's
// time over the bare tick's.
void IdleCpuOver10s(benchmark::State& state) {
    if (!hv::test::XvfbServer::installed()) return state.SkipWithError("Xvfb is not installed");
    Machine machine;
    if (!machine.display) return state.SkipWithError("no X server");
    std::vector<Program> programs{panelProgram()};
    for (Program reference : {gtkProgram(), xmessageProgram(), tickProgram()})
        if (reference.available()) programs.push_back(reference);
    std::vector<double> percent(programs.size(), 0);
    for (auto _ : state) {
        std::vector<std::unique_ptr<hv::test::PeerProcess>> running;
        for (const Program& which : programs) {
            Clock::time_point mapped;
            running.push_back(which.window ? machine.start(which, mapped) : startWindowless(which));
        }
        std::this_thread::sleep_for(1s);
        std::vector<double> before;
        for (auto& program : running) before.push_back(cpuSeconds(program->pid()));
        const Clock::time_point begin = Clock::now();
        std::this_thread::sleep_for(10s);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        for (std::size_t i = 0; i < running.size(); ++i) {
            const double used = cpuSeconds(running[i]->pid()) - before[i];
            if (i == 0) state.SetIterationTime(used);
            percent[i] += 100.0 * used / seconds;
        }
        for (auto& program : running) program->kill(SIGTERM);
    }
    const double n = double(state.iterations());
    state.counters["cpu_percent"] = percent[0] / n;
    for (std::size_t i = 1; i < programs.size(); ++i) {
        state.counters[programs[i].name + "_percent"] = percent[i] / n;
        if (programs[i].name == "bare_tick" && percent[i] > 0)
            state.counters["ratio_to_tick"] = percent[0] / percent[i];
    }
}
BENCHMARK(IdleCpuOver10s)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
