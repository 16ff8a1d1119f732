// Times what a silent device costs the clients that do not wait on it, for bench/wdf's
// silent-device run (the device made silent with `hvhost ctl velmo 1 fault no-answer endpoint=0 count=0`):
//   silent_device_probe park HANDLES PER-HANDLE   parks control transfers, then waits for its input to end
//   silent_device_probe park-as PID HANDLES PER-HANDLE
//                                                  the same on handles whose opens say they are process PID
//   silent_device_probe status ROUNDS             opens a handle, then on a line of input times driver
//                                                  version, status and channel counts; the worst
//   silent_device_probe own THREADS PER-THREAD ROUNDS
//                                                  times the same on a handle of its own while THREADS
//                                                  threads park PER-THREAD transfers each on another
//   silent_device_probe close QUEUED              CloseHandle's time with QUEUED transfers sent on the handle
#include <win32/internal/device_io.h>
#include <win32/internal/device_wire.h>
#include <win32/objbase.h>
#include <win32/windows.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

#include <hvtest/device_interfaces.h>
#include <hvtest/help_option.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: silent_device_probe park HANDLES PER-HANDLE | park-as PID HANDLES PER-HANDLE | status ROUNDS |\n"
    "       own THREADS PER-THREAD ROUNDS | close QUEUED\n";

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

HANDLE openVelmo() {
    std::u16string path = hv::test::firstDeviceInterface(GUID_DEVINTERFACE_HVAUDIO);
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// A vendor IN transfer of one byte, which a silent device never answers.
ControlTransferRequest silentTransfer() {
    ControlTransferRequest request{};
    request.directionIn = 1;
    request.kind = kControlTransferVendor;
    request.recipient = kRecipientDevice;
    request.bRequest = 0x01;
    request.wLength = 1;
    return request;
}

void sendTransfer(HANDLE device, OVERLAPPED* overlapped, unsigned char* reply) {
    ControlTransferRequest request = silentTransfer();
    DWORD returned;
    DeviceIoControl(device, IOCTL_HVUSB_CONTROL_TRANSFER, &request, sizeof request, reply, 1, &returned,
                    overlapped);
}

void waitForInputToEnd() {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

// Sends `count` transfers on the handle, each with its own record, which stays valid to the end.
void sendTransfers(HANDLE device, int count) {
    for (int i = 0; i < count; ++i) {
        auto* record = new OVERLAPPED{};
        record->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        sendTransfer(device, record, new unsigned char[1]);
    }
}

int park(int handles, int perHandle) {
    std::vector<HANDLE> devices;
    // All handles open before the first transfer: an open waits for a thread as a request does.
    for (int h = 0; h < handles; ++h) {
        devices.push_back(openVelmo());
        if (devices.back() == INVALID_HANDLE_VALUE) return 1;
    }
    for (HANDLE device : devices) sendTransfers(device, perHandle);
    std::printf("parked\n");
    std::fflush(stdout);
    waitForInputToEnd();
    std::_Exit(0);  // the host ends the handles as the process's
}

// A connection to the Velmo's socket whose open says it comes from process `processId` (a claim
// only a client that speaks the host's protocol itself can make), or -1.
int openNaming(std::uint32_t processId) {
    namespace wire = hv::win32::wire;
    for (const auto& entry : hv::win32::publishedInterfaces()) {
        if (!IsEqualGUID(entry.classGuid, GUID_DEVINTERFACE_HVAUDIO)) continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, entry.socketPath.c_str(), sizeof address.sun_path - 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        // Version, flags, the process it says it is, and no name.
        auto open = wire::begin(wire::kOpen, 0);
        for (std::uint32_t word : {wire::kVersion, 0u, processId, 0u}) wire::put32(open, word);
        wire::finish(open);
        wire::Reader reader;
        wire::Header header;
        std::vector<std::uint8_t> body;
        std::uint8_t buffer[256];
        ssize_t n;
        bool opened = ::send(fd, open.data(), open.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(open.size());
        while (opened && !reader.next(&header, &body) && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            reader.feed(buffer, static_cast<std::size_t>(n));
        if (!opened || header.type != wire::kOpened || body.size() < 4 || wire::get32(body.data()) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

int parkAs(std::uint32_t processId, int handles, int perHandle) {
    namespace wire = hv::win32::wire;
    std::vector<int> fds;
    for (int h = 0; h < handles; ++h) {
        fds.push_back(openNaming(processId));
        if (fds.back() < 0) return 1;
    }
    const ControlTransferRequest request = silentTransfer();
    for (int fd : fds)
        for (int i = 1; i <= perHandle; ++i) {
            auto message = wire::begin(wire::kIoctl, static_cast<std::uint64_t>(i));
            wire::put32(message, IOCTL_HVUSB_CONTROL_TRANSFER);
            wire::put32(message, sizeof request);
            wire::put32(message, 1);  // the reply's byte
            wire::put32(message, 1);  // one thread of the process
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&request);
            message.insert(message.end(), bytes, bytes + sizeof request);
            wire::finish(message);
            if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(message.size()))
                return 1;
        }
    std::printf("parked\n");
    std::fflush(stdout);
    waitForInputToEnd();
    std::_Exit(0);
}

// The longest of `rounds` rounds of driver version, status and channel counts on the handle.
double worstStatusRequest(HANDLE device, int rounds) {
    const DWORD codes[] = {IOCTL_HVUSB_GET_DRIVER_VERSION, IOCTL_HVAUDIO_GET_STATUS,
                           IOCTL_HVAUDIO_GET_CHANNEL_COUNTS};
    double worst = 0;
    for (int r = 0; r < rounds; ++r)
        for (DWORD code : codes) {
            unsigned char output[4096];
            DWORD returned;
            OVERLAPPED overlapped{};
            overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            auto start = Clock::now();
            if (!DeviceIoControl(device, code, nullptr, 0, output, sizeof output, &returned, &overlapped))
                GetOverlappedResult(device, &overlapped, &returned, TRUE);
            worst = std::max(worst, msSince(start));
            CloseHandle(overlapped.hEvent);
        }
    return worst;
}

int status(int rounds) {
    HANDLE device = openVelmo();
    if (device == INVALID_HANDLE_VALUE) return 1;
    std::printf("open\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) == 1 && c != '\n') {
    }
    const double worst = worstStatusRequest(device, rounds);
    CloseHandle(device);
    std::printf("worst status request: %.1f ms\n", worst);
    return 0;
}

int own(int threads, int perThread, int rounds) {
    HANDLE asking = openVelmo();
    HANDLE parking = openVelmo();
    if (asking == INVALID_HANDLE_VALUE || parking == INVALID_HANDLE_VALUE) return 1;
    // Each thread's transfers reach the driver one after the other, the threads' side by side.
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) senders.emplace_back([&] { sendTransfers(parking, perThread); });
    for (auto& sender : senders) sender.join();
    std::printf("worst status request beside %d of its own transfers on another handle: %.1f ms\n",
                threads * perThread, worstStatusRequest(asking, rounds));
    std::fflush(stdout);
    std::_Exit(0);  // records the host may still complete stay valid
}

int closeWithQueued(int queued) {
    HANDLE device = openVelmo();
    if (device == INVALID_HANDLE_VALUE) return 1;
    sendTransfers(device, queued);
    auto start = Clock::now();
    CloseHandle(device);
    std::printf("CloseHandle with %d transfers queued: %.1f ms\n", queued, msSince(start));
    std::fflush(stdout);
    std::_Exit(0);  // records the host may still complete stay valid
}

}  // namespace

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(argc, argv, kUsage)) return 0;
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "park" && argc == 4) return park(std::atoi(argv[2]), std::atoi(argv[3]));
    if (command == "park-as" && argc == 5)
        return parkAs(static_cast<std::uint32_t>(std::atol(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
    if (command == "status" && argc == 3) return status(std::atoi(argv[2]));
    if (command == "own" && argc == 5) return own(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (command == "close" && argc == 3) return closeWithQueued(std::atoi(argv[2]));
    std::fputs(kUsage, stderr);
    return 2;
}
