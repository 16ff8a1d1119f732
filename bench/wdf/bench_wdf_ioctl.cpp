// The round trip of a small synchronous DeviceIoControl (16 bytes in, 16 out) through the driver
// host and the framework's test driver, against a plain Unix-socket ping-pong of 16 bytes each way
// between two threads: what the host, the framework and the Win32 stand-in add to the socket.
#include <wdfhost/host.h>
#include <wdfhost/test_bus.h>

#include <win32/windows.h>

#include "test_driver_protocol.h"

#include <hvtest/built_files.h>
#include <hvtest/device_interfaces.h>
#include <hvtest/temp_root.h>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace {

constexpr std::size_t kPayload = 16;

void BM_DeviceIoControlRoundTrip(benchmark::State& state) {
    hv::test::TempRoot root("hvwdf-bench");
    hv::wdfhost::HostOptions options;
    options.driverPath = hv::test::builtFile("hvtestdrv.so");
    options.controlSocket = false;
    hv::wdfhost::Host host(options);
    std::string error;
    if (!host.start(&error) ||
        !host.plug(std::make_shared<hv::wdfhost::TestBusDevice>(0x1209, 0x0001, "BENCH"), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::u16string path = hv::test::firstDeviceInterface(hv::wdfhost::test::kInterfaceGuid);
    HANDLE device =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        state.SkipWithError("the interface does not open");
        return;
    }
    unsigned char buffer[kPayload] = {};
    for (auto _ : state) {
        DWORD returned;
        if (!DeviceIoControl(device, hv::wdfhost::test::kEcho, buffer, kPayload, buffer, kPayload, &returned,
                             nullptr)) {
            state.SkipWithError("the request failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    CloseHandle(device);
    host.stop();
}
BENCHMARK(BM_DeviceIoControlRoundTrip)->UseRealTime();

void BM_UnixSocketPingPong(benchmark::State& state) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    std::thread echo([fd = pair[1]] {
        unsigned char buffer[kPayload];
        for (;;) {
            std::size_t got = 0;
            while (got < kPayload) {
                ssize_t n = ::read(fd, buffer + got, kPayload - got);
                if (n <= 0) return;
                got += static_cast<std::size_t>(n);
            }
            if (::write(fd, buffer, kPayload) != static_cast<ssize_t>(kPayload)) return;
        }
    });
    unsigned char buffer[kPayload] = {};
    for (auto _ : state) {
        (void)!::write(pair[0], buffer, kPayload);
        std::size_t got = 0;
        while (got < kPayload) {
            ssize_t n = ::read(pair[0], buffer + got, kPayload - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(buffer);
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_UnixSocketPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
