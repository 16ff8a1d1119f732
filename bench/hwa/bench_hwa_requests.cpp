// One GET_STATUS request (28 bytes back) through the device access layer's routine (the thread's
// record under a read hold, its event reset, the wait with a time-out) against the same request
// sent the plain way with an OVERLAPPED and an event of the caller's own: what the routine adds
// to a round trip through the driver host. Also several threads on one handle at once.
#include <hwa/audio_interface_device.h>

#include <gp/init.h>

#include <wdfhost/host.h>
#include <wdfhost/test_bus.h>

#include <win32/internal/hv_root.h>
#include <win32/windows.h>

#include <velmo_ids.h>

#include <hvtest/built_files.h>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// The host with the test driver's audio interface, the library and an opened device object.
struct Machine {
    Machine() {
        char pattern[] = "/tmp/hvhwa-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("HV_ROOT", root.c_str(), 1);
        hv::win32::resetHvRootForTests();
        HV::GP::init(HV::GP::makeApplicationCode('B', 'E', 'N', 'C'), u"Bench", HV::GP::kLibraryVersion,
                     HV::GP::kBuildWord);
        hv::wdfhost::HostOptions options;
        options.driverPath = hv::test::builtFile("hvfakevelmo.so");
        options.controlSocket = false;
        host = std::make_unique<hv::wdfhost::Host>(options);
        ok = host->start(&error) && host->plug(std::make_shared<hv::wdfhost::TestBusDevice>(
                                                   velmo::kVendorId, velmo::kProductId, "BENCH"),
                                               &error) != 0;
        device = std::make_unique<AudioInterfaceDevice>();
        ok = ok && device->start([] {});
        if (!ok && error.empty()) error = "the interface did not open";
    }
    ~Machine() {
        device->stop();
        device.reset();
        host->stop();
        host.reset();
        HV::GP::shutdown();
        std::filesystem::remove_all(root);
    }

    std::string root;
    std::unique_ptr<hv::wdfhost::Host> host;
    std::unique_ptr<AudioInterfaceDevice> device;
    bool ok = false;
    std::string error;
};

Machine* gMachine = nullptr;

void BM_RequestRoutine(benchmark::State& state) {
    if (state.thread_index() == 0 && !gMachine->ok) state.SkipWithError(gMachine->error.c_str());
    DeviceStatus status{};
    for (auto _ : state) {
        if (!gMachine->device->readStatus(status)) {
            state.SkipWithError("the request failed");
            break;
        }
        benchmark::DoNotOptimize(status);
    }
}

// The same request on a handle of its own, with the caller's OVERLAPPED and event.
void BM_PlainOverlapped(benchmark::State& state) {
    if (!gMachine->ok) {
        state.SkipWithError(gMachine->error.c_str());
        return;
    }
    const std::u16string path = gMachine->device->device()->path();
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DeviceStatus status{};
    for (auto _ : state) {
        DWORD returned = 0;
        if (!DeviceIoControl(handle, IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, &status, sizeof status, &returned,
                             &overlapped) &&
            (GetLastError() != ERROR_IO_PENDING ||
             !GetOverlappedResult(handle, &overlapped, &returned, TRUE))) {
            state.SkipWithError("the request failed");
            break;
        }
        benchmark::DoNotOptimize(status);
    }
    CloseHandle(overlapped.hEvent);
    CloseHandle(handle);
}

BENCHMARK(BM_RequestRoutine)->UseRealTime();
BENCHMARK(BM_PlainOverlapped)->UseRealTime();
BENCHMARK(BM_RequestRoutine)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Machine machine;
    gMachine = &machine;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gMachine = nullptr;
    return 0;
}
