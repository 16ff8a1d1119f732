// Times what a silent device costs the clients that do not wait on it, for bench/wdf's
// silent-device run (the device made silent with `hvhost ctl velmo 1 fault no-answer endpoint=0 count=0`):
//   silent_device_probe park HANDLES PER-HANDLE   parks control transfers, then waits for its input to end
//   silent_device_probe status ROUNDS             opens a handle, then on a line of input times driver
//                                                  version, status and channel counts; the worst
//   silent_device_probe close QUEUED              CloseHandle's time with QUEUED transfers sent on the handle
#include <win32/windows.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

#include <hvtest/device_interfaces.h>
#include <hvtest/help_option.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

HANDLE openVelmo() {
    std::u16string path = hv::test::firstDeviceInterface(GUID_DEVINTERFACE_HVAUDIO);
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// A vendor IN transfer of one byte, which a silent device never answers.
void sendTransfer(HANDLE device, OVERLAPPED* overlapped, unsigned char* reply) {
    ControlTransferRequest request{};
    request.directionIn = 1;
    request.kind = kControlTransferVendor;
    request.recipient = kRecipientDevice;
    request.bRequest = 0x01;
    request.wLength = 1;
    DWORD returned;
    DeviceIoControl(device, IOCTL_HVUSB_CONTROL_TRANSFER, &request, sizeof request, reply, 1, &returned,
                    overlapped);
}

int park(int handles, int perHandle) {
    std::vector<HANDLE> devices;
    std::vector<OVERLAPPED> records(static_cast<std::size_t>(handles * perHandle));
    std::vector<unsigned char> replies(records.size());
    // All handles open before the first transfer: an open waits for a thread as a request does.
    for (int h = 0; h < handles; ++h) {
        devices.push_back(openVelmo());
        if (devices.back() == INVALID_HANDLE_VALUE) return 1;
    }
    for (int h = 0; h < handles; ++h)
        for (int i = 0; i < perHandle; ++i) {
            std::size_t n = static_cast<std::size_t>(h * perHandle + i);
            records[n].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            sendTransfer(devices[static_cast<std::size_t>(h)], &records[n], &replies[n]);
        }
    std::printf("parked\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    std::_Exit(0);  // the host ends the handles as the process's
}

int status(int rounds) {
    HANDLE device = openVelmo();
    if (device == INVALID_HANDLE_VALUE) return 1;
    std::printf("open\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) == 1 && c != '\n') {
    }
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
    CloseHandle(device);
    std::printf("worst status request: %.1f ms\n", worst);
    return 0;
}

int closeWithQueued(int queued) {
    HANDLE device = openVelmo();
    if (device == INVALID_HANDLE_VALUE) return 1;
    std::vector<OVERLAPPED> records(static_cast<std::size_t>(queued));
    std::vector<unsigned char> replies(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        sendTransfer(device, &records[i], &replies[i]);
    }
    auto start = Clock::now();
    CloseHandle(device);
    std::printf("CloseHandle with %d transfers queued: %.1f ms\n", queued, msSince(start));
    std::fflush(stdout);
    std::_Exit(0);  // records the host may still complete stay valid
}

}  // namespace

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(
            argc, argv, "usage: silent_device_probe park HANDLES PER-HANDLE | status ROUNDS | close QUEUED"))
        return 0;
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "park" && argc == 4) return park(std::atoi(argv[2]), std::atoi(argv[3]));
    if (command == "status" && argc == 3) return status(std::atoi(argv[2]));
    if (command == "close" && argc == 3) return closeWithQueued(std::atoi(argv[2]));
    std::fprintf(stderr,
                 "usage: silent_device_probe park HANDLES PER-HANDLE | status ROUNDS | close QUEUED\n");
    return 2;
}
