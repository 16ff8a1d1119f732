// A streaming client in a process of its own: opens the first Korvane Velmo interface, registers
// its events, maps a ring of the current settings, writes "mapped" on its standard output and
// then waits until it is killed. Anything else it writes names the step that failed.
#include "support/ring_client.h"

#include <hvaudio_guid.h>

#include <hvtest/device_interfaces.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

int say(const std::string& line) {
    std::string text = line + "\n";
    return ::write(1, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
}

}  // namespace

int main() {
    const std::u16string path = hv::test::firstDeviceInterface(GUID_DEVINTERFACE_HVAUDIO);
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
