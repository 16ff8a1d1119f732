// A streaming client in a process of its own: opens the first Korvane Velmo interface, registers
// its events, maps a ring of the current settings, writes "mapped" on its standard output and
// then waits until it is killed. Anything else it writes names the step that failed.
#include "support/ring_client.h"

#include <win32/setupapi.h>

#include <hvaudio_guid.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::u16string firstInterfacePath() {
    HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_HVAUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return {};
    std::u16string path;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_HVAUDIO, 0, &data)) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::string storage(size, '\0');
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) path = detail->DevicePath;
    }
    SetupDiDestroyDeviceInfoList(set);
    return path;
}

int say(const std::string& line) {
    std::string text = line + "\n";
    return ::write(1, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
}

}  // namespace

int main() {
    const std::u16string path = firstInterfacePath();
    if (path.empty()) return say("failed: no interface");
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return say("failed: open");
    drvtest::RingClient client(device);
    if (std::uint32_t status = client.registerClient()) return say("failed: register " + std::to_string(status));
    if (!client.allocateRing(client.currentShape())) return say("failed: VirtualAlloc");
    if (std::uint32_t status = client.map()) return say("failed: map " + std::to_string(status));
    say("mapped");
    for (;;) WaitForSingleObject(client.periodEvent(), INFINITE);
}
