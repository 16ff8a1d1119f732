// A kernel MIDI driver beside the Velmo driver, as the host stands in for one (`hvhost ctl velmo
// <k> midi-out`): it queries the MIDI client interface from the device's child the way such a
// driver does, sends MIDI bytes to the device through it, and lets the interface go when it ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hv::wdfhost {

class Host;

class KernelMidiClient {
public:
    // Queries the interface of host device `device`; status() says whether that worked.
    KernelMidiClient(Host& host, int device);
    ~KernelMidiClient();  // releases the interface's reference
    KernelMidiClient(const KernelMidiClient&) = delete;
    KernelMidiClient& operator=(const KernelMidiClient&) = delete;

    std::int32_t status() const { return status_; }  // an NTSTATUS
    // One call of sendMidiDataToDevice; the SysEx state of each cable carries from call to call.
    // Returns the NTSTATUS; `consumed` receives the bytes the device's side took.
    std::int32_t send(std::uint32_t cable, std::span<const std::uint8_t> bytes, std::uint32_t* consumed);

private:
    std::int32_t status_;
    void* client_ = nullptr;
    void* context_ = nullptr;
    void (*dereference_)(void*) = nullptr;
    std::uint8_t sysExStates_[16]{};
};

}  // namespace hv::wdfhost
