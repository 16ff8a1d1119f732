// hvhost: the driver host program.
//
//   hvhost [--driver <module.so>] [--bus <name> [options]] [--log] [--debug-mask <mask>]
//   hvhost ctl <command> [arguments]     (list, plug [..], unplug <n>, suspend <n>, resume <n>, help, ...)
//
// It runs until SIGINT or SIGTERM, then removes its devices in order and unloads the driver.
#include <wdfhost/host.h>

#include <wdf/kernel.h>

#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace hv::wdfhost {
void registerBuses();
}

namespace {

using hv::wdfhost::Host;

// Blocks from this size on are mapped for themselves (malloc's own starting threshold).
constexpr int kOwnMappingBytes = 128 * 1024;

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

// The usage text; the buses are those registered, so call registerBuses first.
std::string usageText() {
    return "usage: hvhost [--driver <module.so>] [--bus <name> [options]] [--log] [--debug-mask <mask>]\n"
           "       hvhost ctl <command> [arguments]\n"
           "Runs a kernel driver (by default hvvelmousb.so beside hvhost) over a simulated bus until SIGINT\n"
           "or SIGTERM, in the machine root $HV_ROOT (default ~/.local/state/hvvelmo). Buses: " +
           joined(hv::wdfhost::busNames(), ", ") +
           " (default usb; --bus usb <n> plugs n Korvane Velmos, 0 to 16).\n" + hv::wdfhost::controlHelp();
}

int usage(const std::string& problem) {
    std::fprintf(stderr, "hvhost: %s\n%s", problem.c_str(), usageText().c_str());
    return 2;
}

std::string ownDirectory() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string text = path;
    return text.substr(0, text.rfind('/'));
}

int runControl(std::vector<std::string> arguments) {
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) arguments[0] = "help";
    std::string path = hv::wdfhost::runDirectory() + "/hvhost.ctl";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "hvhost ctl: the control path is too long\n");
        return 2;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        // Help needs no host: the commands every host takes, and how to start one.
        if (arguments.empty() || arguments[0] == "help") {
            hv::wdfhost::registerBuses();
            std::fputs(usageText().c_str(), stdout);
            std::puts("No driver host runs on this machine now: start one with `hvhost` (or `./velmo run`).");
            return 0;
        }
        std::fprintf(stderr, "hvhost ctl: no driver host runs on this machine (start one with `hvhost`)\n");
        return 2;
    }
    std::string request;
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument.find('\n') != std::string::npos) {
            std::fprintf(stderr, "hvhost ctl: arguments must be non-empty single lines\n");
            return 2;
        }
        request += argument + "\n";
    }
    request += "\n";
    (void)!::write(fd, request.data(), request.size());
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t line = reply.find('\n');
    std::string status = reply.substr(0, line);
    std::string text = line == std::string::npos ? "" : reply.substr(line + 1);
    std::fputs(text.c_str(), status == "ok" ? stdout : stderr);
    return status == "ok" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "ctl") return runControl({args.begin() + 1, args.end()});

    // One arena for every thread, as the kernel has one pool: with an arena per thread, the large
    // blocks that streaming takes and gives back from changing threads stay behind in each arena,
    // and the host grows with every buffer change up to arenas times the largest block.
    mallopt(M_ARENA_MAX, 1);
    // Large blocks (a request's buffers) get mappings of their own that go back to the system when
    // freed. Left to itself, malloc raises this threshold to the largest block freed so far: later
    // buffers then come from the heap, and a flood of large requests leaves the heap at its peak.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);

    hv::wdfhost::registerBuses();
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    hv::wdfhost::HostOptions options;
    options.driverPath = ownDirectory() + "/hvvelmousb.so";
    std::string busName;
    std::vector<std::string> busOptions;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if ((args[i] == "--driver" || args[i] == "--bus" || args[i] == "--debug-mask") && !hasValue)
            return usage(args[i] + " needs a value");
        if (args[i] == "--driver") {
            options.driverPath = args[++i];
        } else if (args[i] == "--bus") {
            busName = args[++i];
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) busOptions.push_back(args[++i]);
        } else if (args[i] == "--log") {
            options.log = true;
        } else if (args[i] == "--debug-mask") {
            hv::wdf::setDebugPrintFilter(static_cast<ULONG>(std::strtoul(args[++i].c_str(), nullptr, 0)));
        } else {
            return usage("unknown option " + args[i]);
        }
    }
    if (busName.empty()) {
        auto names = hv::wdfhost::busNames();
        busName = std::find(names.begin(), names.end(), "usb") != names.end() ? "usb" : "test";
    }
    std::string error;
    auto bus = hv::wdfhost::makeBus(busName, busOptions, &error);
    if (!bus) {
        std::fprintf(stderr, "hvhost: %s\n", error.c_str());
        return 2;
    }

    // Signals wait for the main thread; every other thread keeps them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Host host(options);
    auto* busPointer = bus.get();
    host.setBus(std::move(bus));
    if (!host.start(&error)) {
        std::fprintf(stderr, "hvhost: %s\n", error.c_str());
        return 1;
    }
    for (auto& device : busPointer->initialDevices()) {
        if (!host.plug(device, &error))
            std::fprintf(stderr, "hvhost: %s: %s\n", device->describe().c_str(), error.c_str());
    }
    // Said always: started by hand without options, the host would otherwise run in silence.
    std::fprintf(stderr,
                 "hvhost: running %s on the %s bus; machine root %s. `hvhost ctl list` shows the devices;"
                 " Ctrl+C stops.\n",
                 options.driverPath.c_str(), busName.c_str(), hv::wdfhost::runDirectory().c_str());
    int signal = 0;
    sigwait(&signals, &signal);
    if (options.log) std::fprintf(stderr, "hvhost: %s: stopping\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    host.stop();
    return 0;
}
