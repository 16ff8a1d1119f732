// A request round trip to the driver host (IOCTL_HVAUDIO_GET_STATUS to the kernel driver with a
// simulated Korvane Velmo, hvhost in a process of its own) against a Unix-socket ping-pong between
// two processes: what the host, the framework and the Win32 stand-in add to the socket. The two
// take turns, a batch of round trips each, so a loaded machine slows both alike; the ratios of
// their wall-clock time and of the processor time both processes of each spent are printed (the
// second holds better on a machine others load).
// Then the same request while another process floods the host from eight threads: how long the
// request waits, and how many socket threads the host runs during the flood and after it.
#include <win32/windows.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

#include <hvtest/built_files.h>
#include <hvtest/device_interfaces.h>
#include <hvtest/temp_root.h>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPingBytes = 16;

pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

HANDLE openVelmo() {
    std::u16string path = hv::test::firstDeviceInterface(GUID_DEVINTERFACE_HVAUDIO);
    if (path.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool getStatus(HANDLE device) {
    DeviceStatus status{};
    DWORD returned = 0;
    return DeviceIoControl(device, IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, &status, sizeof status, &returned,
                           nullptr) &&
           returned == sizeof status;
}

// The threads a process runs now, by name.
int threadsNamed(pid_t pid, const std::string& name) {
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(folder + "/" + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        count += text == name;
    }
    ::closedir(dir);
    return count;
}

// The echo side of the ping-pong: a process forked before anything else starts a thread.
struct EchoProcess {
    EchoProcess() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(pair[0]);
            unsigned char buffer[kPingBytes];
            for (;;) {
                std::size_t got = 0;
                while (got < kPingBytes) {
                    ssize_t n = ::read(pair[1], buffer + got, kPingBytes - got);
                    if (n <= 0) ::_exit(0);
                    got += static_cast<std::size_t>(n);
                }
                if (::write(pair[1], buffer, kPingBytes) != static_cast<ssize_t>(kPingBytes)) ::_exit(0);
            }
        }
        ::close(pair[1]);
        fd = pair[0];
    }
    ~EchoProcess() {
        if (fd >= 0) ::close(fd);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
    bool roundTrip() {
        unsigned char buffer[kPingBytes] = {};
        if (::write(fd, buffer, kPingBytes) != static_cast<ssize_t>(kPingBytes)) return false;
        for (std::size_t got = 0; got < kPingBytes;) {
            ssize_t n = ::read(fd, buffer + got, kPingBytes - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    pid_t pid = -1;
    int fd = -1;
};

EchoProcess& echo() {
    static EchoProcess process;
    return process;
}

// hvhost with the kernel driver and one simulated Velmo, in a machine root of its own.
struct HostProcess {
    HostProcess() {
        pid = spawn({hv::test::builtFile("hvhost"), "--driver", hv::test::builtFile("hvvelmousb.so"), "--bus",
                     "usb", "1"});
        for (int i = 0; i < 300 && pid > 0; ++i) {
            device = openVelmo();
            if (device != INVALID_HANDLE_VALUE) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~HostProcess() {
        if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
        stop(pid);
    }
    hv::test::TempRoot root{"hvwdf-bench"};
    pid_t pid = -1;
    HANDLE device = INVALID_HANDLE_VALUE;
};

HostProcess& host() {
    static HostProcess process;
    return process;
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Processor time in nanoseconds: of this process, and of every thread another process has now.
std::int64_t ownCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

std::int64_t processCpuNs(pid_t pid) {
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::int64_t total = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream stat(folder + "/" + entry->d_name + "/schedstat");
        std::int64_t ns = 0;
        if (stat >> ns) total += ns;
    }
    ::closedir(dir);
    return total;
}

// A batch of round trips of one kind: its wall-clock time and the processor time of both sides.
struct Tally {
    Clock::duration wall{};
    std::int64_t cpuNs = 0;
    template <class RoundTrip>
    bool run(int count, pid_t peer, RoundTrip&& roundTrip) {
        const std::int64_t cpu0 = ownCpuNs() + processCpuNs(peer);
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i)
            if (!roundTrip()) return false;
        wall += Clock::now() - t0;
        cpuNs += ownCpuNs() + processCpuNs(peer) - cpu0;
        return true;
    }
};

void BM_GetStatusAgainstSocketPingPong(benchmark::State& state) {
    HostProcess& h = host();
    if (h.device == INVALID_HANDLE_VALUE || echo().fd < 0) {
        state.SkipWithError("the driver host or the echo process did not start");
        return;
    }
    constexpr int kBatch = 100;
    Tally device, socket;
    for (auto _ : state) {
        if (!device.run(kBatch, h.pid, [&] { return getStatus(h.device); }) ||
            !socket.run(kBatch, echo().pid, [] { return echo().roundTrip(); })) {
            state.SkipWithError("a round trip failed");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["request_us"] = micros(device.wall) / n;
    state.counters["socket_us"] = micros(socket.wall) / n;
    state.counters["ratio"] = micros(device.wall) / std::max(micros(socket.wall), 1e-9);
    state.counters["request_cpu_us"] = static_cast<double>(device.cpuNs) / 1e3 / n;
    state.counters["socket_cpu_us"] = static_cast<double>(socket.cpuNs) / 1e3 / n;
    state.counters["cpu_ratio"] = static_cast<double>(device.cpuNs) / std::max<double>(socket.cpuNs, 1);
}
BENCHMARK(BM_GetStatusAgainstSocketPingPong)->UseRealTime()->MinTime(3.0);

// The flood: another process sending GET_STATUS from eight threads, each on a handle of its own.
int flood() {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            HANDLE device = openVelmo();
            if (device == INVALID_HANDLE_VALUE) return;
            while (getStatus(device)) {
            }
            CloseHandle(device);
        });
    for (auto& thread : threads) thread.join();
    return 0;
}

void BM_GetStatusWhileAnotherProcessFloods(benchmark::State& state) {
    HostProcess& h = host();
    if (h.device == INVALID_HANDLE_VALUE) {
        state.SkipWithError("the driver host did not start");
        return;
    }
    const int before = threadsNamed(h.pid, "hvhost-server");
    Clock::duration quiet{};
    constexpr int kQuietRounds = 2000;
    for (int i = 0; i < kQuietRounds; ++i) {
        const auto t0 = Clock::now();
        getStatus(h.device);
        quiet += Clock::now() - t0;
    }
    pid_t flooder = spawn({"/proc/self/exe", "--flood"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood under way
    int during = 0;
    Clock::duration busy{}, longest{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!getStatus(h.device)) {
            state.SkipWithError("the request failed");
            break;
        }
        const auto took = Clock::now() - t0;
        busy += took;
        longest = std::max(longest, took);
        during = std::max(during, threadsNamed(h.pid, "hvhost-server"));
    }
    stop(flooder);
    // Threads started for the flood leave after a few idle seconds.
    int after = threadsNamed(h.pid, "hvhost-server");
    for (int i = 0; i < 100 && after > before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = threadsNamed(h.pid, "hvhost-server");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["quiet_us"] = micros(quiet) / kQuietRounds;
    state.counters["flooded_us"] = micros(busy) / n;
    state.counters["longest_us"] = micros(longest);
    state.counters["ratio"] = micros(busy) / n / std::max(micros(quiet) / kQuietRounds, 1e-9);
    state.counters["threads_before"] = before;
    state.counters["threads_during"] = during;
    state.counters["threads_after_10s"] = after;
}
BENCHMARK(BM_GetStatusWhileAnotherProcessFloods)->UseRealTime()->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--flood") == 0) return flood();
    echo();  // forked while this process has one thread
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
