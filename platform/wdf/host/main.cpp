// hvhost: the driver host program.
//
//   hvhost [--driver <module.so>] [--bus <name> [options]] [--log] [--debug-mask <mask>]
//   hvhost ctl <command> [arguments]     (list, plug [..], unplug <n>, suspend <n>, resume <n>, ...)
//
// It runs until SIGINT or SIGTERM, then removes its devices in order and unloads the driver.
#include <wdfhost/host.h>

#include <wdf/kernel.h>

#include <algorithm>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace hv::wdfhost {
void registerBuses();
}

namespace {

using hv::wdfhost::Host;

int usage() {
    std::fprintf(stderr,
                 "usage: hvhost [--driver <module.so>] [--bus <name> [options]] [--log] [--debug-mask <mask>]\n"
                 "       hvhost ctl <command> [arguments]\n");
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

int runControl(const std::vector<std::string>& arguments) {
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
        std::fprintf(stderr, "hvhost ctl: no driver host runs on this machine\n");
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

    hv::wdfhost::registerBuses();
    hv::wdfhost::HostOptions options;
    options.driverPath = ownDirectory() + "/hvvelmousb.so";
    std::string busName;
    std::vector<std::string> busOptions;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--driver" && i + 1 < args.size()) {
            options.driverPath = args[++i];
        } else if (args[i] == "--bus" && i + 1 < args.size()) {
            busName = args[++i];
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) busOptions.push_back(args[++i]);
        } else if (args[i] == "--log") {
            options.log = true;
        } else if (args[i] == "--debug-mask" && i + 1 < args.size()) {
            hv::wdf::setDebugPrintFilter(static_cast<ULONG>(std::strtoul(args[++i].c_str(), nullptr, 0)));
        } else {
            return usage();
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
        if (!host.plug(device, &error)) std::fprintf(stderr, "hvhost: %s: %s\n", device->describe().c_str(), error.c_str());
    }
    if (options.log) std::fprintf(stderr, "hvhost: running on %s\n", hv::wdfhost::runDirectory().c_str());
    int signal = 0;
    sigwait(&signals, &signal);
    if (options.log) std::fprintf(stderr, "hvhost: %s: stopping\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    host.stop();
    return 0;
}
