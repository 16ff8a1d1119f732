// A streaming client in a process of its own: opens the first Korvane Velmo interface, registers
// its events, maps a ring of the current settings, writes "mapped" on its standard output and
// then waits until it is killed. Anything else it writes names the step that failed.
//
// With the argument "echo" it also answers every period as the ASIO driver does: on each period
// event, each input period the driver completed is read and its inputs are written back as that
// period's outputs (input channel c to output channel c), and on each notification event it reads
// the pending code and writes "notified <code>".
#include "support/ring_client.h"

#include <hvaudio_guid.h>

#include <hvtest/device_interfaces.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int say(const std::string& line) {
    std::string text = line + "\n";
    return ::write(1, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
}

}  // namespace

namespace {

void echoPeriods(drvtest::RingClient& client, const drvtest::RingClient::Shape& shape) {
    SharedBufferHeader& header = client.header();
    auto* base = static_cast<char*>(client.ring());
    for (;;) {
        const std::uint32_t delivered = std::atomic_ref(header.outputPeriods).load(std::memory_order_acquire);
        if (std::int32_t(delivered - std::atomic_ref(header.inputPeriods).load(std::memory_order_acquire)) >=
            0)
            return;
        const std::uint32_t period = delivered + 1;
        const std::uint32_t channels =
            shape.numInputs < shape.numOutputs ? shape.numInputs : shape.numOutputs;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const auto from =
                sharedBufferSampleOffset(period, c, 0, shape.bufferSize, shape.numInputs, shape.numOutputs);
            const auto to = sharedBufferSampleOffset(period, shape.numInputs + c, 0, shape.bufferSize,
                                                     shape.numInputs, shape.numOutputs);
            std::memcpy(base + to, base + from, std::size_t(shape.bufferSize) * 4);
        }
        std::atomic_ref(header.outputPeriods).fetch_add(1u, std::memory_order_acq_rel);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool echo = argc > 1 && std::string(argv[1]) == "echo";
    const std::u16string path = hv::test::firstDeviceInterface(GUID_DEVINTERFACE_HVAUDIO);
    if (path.empty()) return say("failed: no interface");
    HANDLE device =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return say("failed: open");
    drvtest::RingClient client(device);
    if (std::uint32_t status = client.registerClient())
        return say("failed: register " + std::to_string(status));
    const drvtest::RingClient::Shape shape = client.currentShape();
    if (!client.allocateRing(shape)) return say("failed: VirtualAlloc");
    if (std::uint32_t status = client.map()) return say("failed: map " + std::to_string(status));
    say("mapped");
    const HANDLE events[] = {client.periodEvent(), client.notificationEvent()};
    for (;;) {
        const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0 && echo) echoPeriods(client, shape);
        if (which == WAIT_OBJECT_0 + 1 && echo) say("notified " + std::to_string(client.takeNotification()));
    }
}
