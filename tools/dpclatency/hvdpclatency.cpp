// hvdpclatency [--seconds N | --until-stopped] [--wait S]: opens the first Korvane Velmo, runs the
// driver's DPC-latency test for N seconds (60 by default), or until SIGTERM or SIGINT (or the end of
// the program that started it), and prints the overall maximum lateness and the last 20 per-second
// maxima, in microseconds, and the whole seconds it ran. It waits up to S seconds (10) for the
// device to appear.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <win32/windows.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

#include <hvtest/device_interfaces.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool send(HANDLE device, DWORD code, void* output = nullptr, DWORD outputLength = 0,
          DWORD* returned = nullptr) {
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(device, code, nullptr, 0, output, outputLength, &bytes, nullptr);
    if (returned) *returned = bytes;
    if (!ok) std::fprintf(stderr, "hvdpclatency: request %08X failed with error %u\n", code, GetLastError());
    return ok;
}

constexpr char kUsage[] = "usage: hvdpclatency [--seconds N | --until-stopped] [--wait S]\n";

constexpr long kLongestSeconds = 3600;

// A whole number of seconds from `least` to an hour, or -1.
int parseSeconds(const char* text, long least) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return !*text || *end || value < least || value > kLongestSeconds ? -1 : static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    int testSeconds = 60;
    int waitSeconds = 10;
    bool untilStopped = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--until-stopped") {
            untilStopped = true;
            continue;
        }
        int* target = arg == "--seconds" ? &testSeconds : arg == "--wait" ? &waitSeconds : nullptr;
        if (!target) {
            std::fprintf(stderr, "hvdpclatency: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        const long least = target == &testSeconds ? 1 : 0;
        if (i + 1 >= argc || (*target = parseSeconds(argv[i + 1], least)) < 0) {
            std::fprintf(stderr, "hvdpclatency: %s takes a number of seconds from %ld to %ld\n%s", argv[i],
                         least, kLongestSeconds, kUsage);
            return 2;
        }
        ++i;
    }

    // Stopped, it still reports: the signals wait, blocked, for the test's end.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    const pid_t parent = ::getppid();
    if (untilStopped) {
        (void)::pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
        // A script that dies before it stops the test takes it along (one gone already: at once).
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0UL, 0UL, 0UL) != 0 || ::getppid() != parent) return 1;
    }

    std::u16string path;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);;) {
        path = hv::test::firstDeviceInterface(GUID_DEVINTERFACE_HVAUDIO);
        if (!path.empty() || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (path.empty()) {
        std::fprintf(stderr, "hvdpclatency: no device found\n");
        return 1;
    }
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hvdpclatency: the device does not open (error %u)\n", GetLastError());
        return 1;
    }

    if (!send(device, IOCTL_HVUSB_DPC_LATENCY_RESET) || !send(device, IOCTL_HVUSB_DPC_LATENCY_START))
        return 1;
    if (untilStopped) {
        const auto started = std::chrono::steady_clock::now();
        int received = 0;
        (void)::sigwait(&stopping, &received);
        testSeconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
                .count());
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(testSeconds));
    }
    DpcLatencyReport report{};
    DWORD returned = 0;
    if (!send(device, IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, &report, sizeof report, &returned)) return 1;
    send(device, IOCTL_HVUSB_DPC_LATENCY_STOP);
    CloseHandle(device);

    std::printf("last %u per-second maxima (us):", report.count);
    for (std::uint32_t i = 0; i < report.count; ++i)
        std::printf(" %lld", static_cast<long long>(report.perSecondMaxMicroseconds[i]));
    std::printf("\nDPC latency test: %d s, overall maximum %lld us\n", testSeconds,
                static_cast<long long>(report.overallMaxMicroseconds));
    return 0;
}
