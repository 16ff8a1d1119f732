// `hvhost ctl`: commands to a running host over $HV_ROOT/run/hvhost.ctl. A command is its
// arguments, one per line, ended by an empty line; the reply is "ok" or "error" on the first
// line and the text after it.
#include "host_internal.h"

#include <kclock/real_clock.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cstdlib>

namespace hv::wdfhost {

namespace {

bool parseDevice(const std::vector<std::string>& arguments, int* number, std::string* reply) {
    if (arguments.size() != 2) {
        *reply = "usage: " + arguments[0] + " <device number>";
        return false;
    }
    char* end;
    long value = std::strtol(arguments[1].c_str(), &end, 10);
    if (*end || value <= 0 || value > 1000000) {
        *reply = "not a device number: " + arguments[1];
        return false;
    }
    *number = static_cast<int>(value);
    return true;
}

// The newest callbacks a time line of the dispatch threads keeps: some twenty seconds of streaming
// (a bus frame, a completion and a timer or two a millisecond), a few megabytes.
constexpr std::size_t kTimelineCallbacks = 1 << 16;

// `timeline start` records what the kernel clock's dispatch threads run; `timeline write FILE`
// ends the recording and writes it.
bool controlTimeline(kclock::Clock* clock, const std::vector<std::string>& arguments, std::string* reply) {
    auto* real = dynamic_cast<kclock::RealClock*>(clock);
    const bool start = arguments.size() == 2 && arguments[1] == "start";
    const bool write = arguments.size() == 3 && arguments[1] == "write";
    if (!start && !write) {
        *reply = "usage: timeline start | timeline write <file>";
        return false;
    }
    if (!real) {
        *reply = "the host's clock is not the machine's: it keeps no time line";
        return false;
    }
    if (start) {
        real->startTimeline(kTimelineCallbacks);
        *reply = "recording the dispatch threads' callbacks";
        return true;
    }
    if (!real->writeTimeline(arguments[2])) {
        *reply = "cannot write " + arguments[2];
        return false;
    }
    *reply = "wrote " + arguments[2];
    return true;
}

}  // namespace

std::string controlHelp() {
    return "ctl commands of every host:\n"
           "  list                    the devices: number, state, name and interface paths\n"
           "  plug [bus arguments]    plug a device in (usb bus: [<k>] [dfu], the k-th Velmo, in DFU mode)\n"
           "  unplug <n>              pull device n out, as a surprise removal\n"
           "  suspend <n>             send device n to sleep (D3)\n"
           "  resume <n>              wake device n again\n"
           "  pool                    the driver's live pool blocks and the framework's live objects\n"
           "  timeline start          record the kernel clock's callbacks, each with its lateness\n"
           "  timeline write <file>   end the recording and write it to <file>\n"
           "  help                    this list, and the bus's own commands\n"
           "on the usb bus also: velmo <k> <command> to the k-th Velmo (`ctl velmo 1 help` lists them)\n";
}

bool Host::control(const std::vector<std::string>& arguments, std::string* reply) {
    reply->clear();
    const std::string commands = controlHelp();
    if (arguments.empty()) {
        *reply = commands;
        return false;
    }
    const std::string& command = arguments[0];
    if (command == "help") {
        std::string busHelp;
        *reply = commands;
        if (impl_->bus && impl_->bus->control(*this, arguments, &busHelp)) *reply += busHelp + "\n";
        return true;
    }
    if (command == "list") {
        for (const DeviceInfo& info : devices()) {
            *reply += std::to_string(info.number) + " " + info.state + " " + info.description + "\n";
            for (const auto& path : info.interfacePaths) *reply += "  " + toUtf8(path) + "\n";
        }
        if (reply->empty()) *reply = "no device is plugged in (`hvhost ctl plug` plugs one)\n";
        return true;
    }
    // The kernel pool's ledger: the driver's blocks and the framework's live objects, for a soak
    // that checks nothing is left behind after a device goes.
    if (command == "pool") {
        const PoolUsage driver = poolUsageOfTag("HVKC");
        *reply = "driver_blocks=" + std::to_string(driver.liveBlocks) +
                 " driver_bytes=" + std::to_string(driver.liveBytes) +
                 " framework_objects=" + std::to_string(liveFrameworkObjects()) + "\n";
        return true;
    }
    if (command == "timeline") return controlTimeline(impl_->ownedClock.get(), arguments, reply);
    if (command == "plug") {
        if (!impl_->bus) {
            *reply = "the host has no bus";
            return false;
        }
        std::string error;
        auto device = impl_->bus->makeDevice({arguments.begin() + 1, arguments.end()}, &error);
        int number = device ? plug(device, &error) : 0;
        *reply = number ? "plugged device " + std::to_string(number) : error;
        return number != 0;
    }
    if (command == "unplug" || command == "suspend" || command == "resume") {
        int number;
        if (!parseDevice(arguments, &number, reply)) return false;
        std::string error;
        bool ok = command == "unplug"    ? unplug(number, &error)
                  : command == "suspend" ? suspend(number, &error)
                                         : resume(number, &error);
        *reply = ok ? command + " device " + arguments[1] : error;
        return ok;
    }
    if (impl_->bus && impl_->bus->control(*this, arguments, reply)) return true;
    // Else the bus said why it failed.
    if (reply->empty()) *reply = "unknown command: " + command + "; `hvhost ctl help` lists the commands";
    return false;
}

// Serves one control connection on an I/O thread.
void handleControlConnection(Host::Impl& host, int fd) {
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string text;
    char buffer[4096];
    while (text.size() < 65536 && text.find("\n\n") == std::string::npos && text != "\n") {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos || end == start) break;
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string reply;
    bool ok = false;
    if (host.started) {
        ok = host.owner->control(arguments, &reply);
    } else {
        reply = "the host is stopping";
    }
    std::string answer = (ok ? "ok\n" : "error\n") + reply;
    if (!answer.empty() && answer.back() != '\n') answer += '\n';
    (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
}

}  // namespace hv::wdfhost
