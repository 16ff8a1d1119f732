// A process that uses the framework's test driver through the Win32 stand-in, for the host's tests:
//   wdf_test_client roundtrip [--32] [--after-input]
//                                      discovery, echo, an event and a memory block used by the driver
//                                      (once a line of input has come)
//   wdf_test_client pend-and-hang      leaves a request pending and waits to be killed
//   wdf_test_client hold HANDLES MS    holds a thread in the driver on each of HANDLES handles (for
//                                      MS at most), says "holding", and waits for its input to end
//   wdf_test_client release            ends the driver's holds
// It prints what it checks and exits 0 when everything held.
#include <win32/internal/device_io.h>
#include <win32/windows.h>

#include "test_driver_protocol.h"

#include <hvtest/device_interfaces.h>
#include <hvtest/help_option.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to stderr, with exit status 2, by main when the command or its arguments are not
// recognised.
constexpr char kUsage[] =
    "usage: wdf_test_client roundtrip [--32] [--after-input] | pend-and-hang | hold HANDLES MS | release\n"
    "A test-only client of the framework's test driver in a running hvhost.\n";

// Counts the failed checks of this run; roundtrip's exit status is 1 when any check failed.
int failures = 0;

// Prints one "ok" or "FAILED" line per check and flushes it at once, so whoever reads this
// process's output sees each line as soon as it is printed. A failed check does not stop the
// caller, so every later check still runs and prints.
void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok) ++failures;
}

int roundtrip(bool as32Bit) {
    // Set before the interface is opened, so the handle and the driver's kInfo answer see the
    // bitness chosen by --32.
    hv::win32::setEmulated32BitProcess(as32Bit);
    std::u16string path = hv::test::firstDeviceInterface(hv::wdfhost::test::kInterfaceGuid);
    check(!path.empty(), "an interface of the test driver is published");
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    check(device != INVALID_HANDLE_VALUE, "the interface opens");
    // Only a failed open ends the run early. Every later check needs the handle, while the earlier
    // failed check is already counted.
    if (device == INVALID_HANDLE_VALUE) return 1;

    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    DWORD returned = 0;
    // The buffer is both input and output. The driver replaces each byte with its complement, so 1
    // becomes 0xFE and 5 becomes 0xFA; only the two ends are checked.
    BOOL ok = DeviceIoControl(device, hv::wdfhost::test::kEcho, bytes, 5, bytes, 5, &returned, nullptr);
    check(ok && returned == 5 && bytes[0] == 0xFE && bytes[4] == 0xFA, "echo comes back complemented");

    hv::wdfhost::test::Info info{};
    ok =
        DeviceIoControl(device, hv::wdfhost::test::kInfo, nullptr, 0, &info, sizeof info, &returned, nullptr);
    check(ok && info.is32Bit == (as32Bit ? 1u : 0u), "the driver sees the process's bitness");

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A 32-bit caller passes the handle as 4 bytes, its low 32 bits. A 64-bit caller passes all 8
    // bytes. The input length is what tells the driver which form it got.
    std::uint64_t handle = reinterpret_cast<std::uintptr_t>(event);
    std::uint32_t handle32 = static_cast<std::uint32_t>(handle);
    ok = as32Bit ? DeviceIoControl(device, hv::wdfhost::test::kSignalEvent, &handle32, 4, nullptr, 0,
                                   &returned, nullptr)
                 : DeviceIoControl(device, hv::wdfhost::test::kSignalEvent, &handle, 8, nullptr, 0, &returned,
                                   nullptr);
    check(ok && WaitForSingleObject(event, 0) == WAIT_OBJECT_0, "the driver sets the process's event");

    auto* block =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::memset(block, 0x11, 65536);
    // The write covers offsets 4090 to 4109, 20 bytes, and so straddles offset 4096. The check
    // reads one byte on each side of that range to show nothing outside it changed.
    hv::wdfhost::test::WriteMemory write{reinterpret_cast<std::uintptr_t>(block + 4090), 20, 0xA5};
    std::uint32_t before = 0;
    ok = DeviceIoControl(device, hv::wdfhost::test::kWriteMemory, &write, sizeof write, &before, 4, &returned,
                         nullptr);
    // The 4 output bytes must hold 0x11111111, the block's content at the write's address before
    // the driver wrote there.
    check(ok && before == 0x11111111u && block[4089] == 0x11 && block[4090] == 0xA5 && block[4109] == 0xA5 &&
              block[4110] == 0x11,
          "the driver writes the process's memory block");
    VirtualFree(block, 0, MEM_RELEASE);
    CloseHandle(event);
    CloseHandle(device);
    return failures ? 1 : 0;
}

int pendAndHang() {
    // Opened with no sharing and overlapped, so kPend can return ERROR_IO_PENDING instead of
    // blocking this thread.
    std::u16string path = hv::test::firstDeviceInterface(hv::wdfhost::test::kInterfaceGuid);
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return 1;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned;
    BOOL ok =
        DeviceIoControl(device, hv::wdfhost::test::kPend, nullptr, 0, nullptr, 0, &returned, &overlapped);
    // Any answer other than a pending request means the driver did not hold it, and the process
    // exits with status 1.
    if (ok || GetLastError() != ERROR_IO_PENDING) return 1;
    std::printf("pending\n");
    std::fflush(stdout);
    // Reads until its input ends, which keeps the request pending until the process is killed or
    // its input is closed.
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// Opened shared for reading and writing, so hold can open many handles to the same interface and
// release can open one more while those are still held.
HANDLE openOverlapped() {
    std::u16string path = hv::test::firstDeviceInterface(hv::wdfhost::test::kInterfaceGuid);
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// Each handle gets its own kHold request with ms as its input. "holding" is printed only after
// every request is pending. Any open that fails, or any request that does not pend, exits with
// status 1 at once.
int hold(int handles, ULONG ms) {
    std::vector<HANDLE> devices;
    for (int i = 0; i < handles; ++i) {
        devices.push_back(openOverlapped());
        if (devices.back() == INVALID_HANDLE_VALUE) return 1;
    }
    std::vector<OVERLAPPED> records(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        records[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD returned;
        if (DeviceIoControl(devices[i], hv::wdfhost::test::kHold, &ms, sizeof ms, nullptr, 0, &returned,
                            &records[i]) ||
            GetLastError() != ERROR_IO_PENDING)
            return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    std::_Exit(0);  // the host ends the handles as the process's
}

// If the request does not complete at once, including when it is pending, this waits for it
// through GetOverlappedResult. A request that completes at once skips the wait.
int release() {
    HANDLE device = openOverlapped();
    if (device == INVALID_HANDLE_VALUE) return 1;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned;
    if (!DeviceIoControl(device, hv::wdfhost::test::kReleaseHeld, nullptr, 0, nullptr, 0, &returned,
                         &overlapped) &&
        !GetOverlappedResult(device, &overlapped, &returned, TRUE))
        return 1;
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(argc, argv, kUsage)) return 0;
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "roundtrip") {
        bool as32Bit = false;
        for (int i = 2; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--32") {
                as32Bit = true;
            } else if (option == "--after-input") {
                // Options are taken in order, so --after-input waits for a newline, or for its
                // input to end, before any later option is read. --32 still applies wherever it
                // appears, since roundtrip runs only after the loop.
                char c;
                while (::read(0, &c, 1) == 1 && c != '\n') {
                }
            }
        }
        return roundtrip(as32Bit);
    }
    if (command == "pend-and-hang") return pendAndHang();
    // Needs exactly HANDLES and MS. The numbers are read with atoi and atol, so text that is not a
    // number counts as 0.
    if (command == "hold" && argc == 4)
        return hold(std::atoi(argv[2]), static_cast<ULONG>(std::atol(argv[3])));
    if (command == "release") return release();
    std::fputs(kUsage, stderr);
    return 2;
}
