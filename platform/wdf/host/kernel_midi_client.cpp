/*
 * Wraps the MIDI client interface of a device's child as the host reaches it. The constructor
 * queries the interface and keeps its client, context and dereference callback, send passes bytes
 * to the client at passive level, and the destructor releases the reference. After a failed query
 * client_ stays null, status_ holds the reason, and send returns STATUS_DEVICE_NOT_CONNECTED.
 */
#include <wdfhost/host.h>
#include <wdfhost/kernel_midi_client.h>

#include <wdf/internal/kernel_context.h>
#include <wdf/kernel_types.h>
#include <wdf/ntstatus.h>

#include <hvaudio_midi_client.h>

namespace hv::wdfhost {

namespace {

// The device's MIDI interface is on its one child device.
constexpr std::size_t kMidiChild = 0;

}  // namespace

KernelMidiClient::KernelMidiClient(Host& host, int device) {
    AudioMidiDeviceClientInterface record{};
    record.Size = sizeof record;
    record.Version = kAudioMidiDeviceClientInterfaceVersion;
    status_ = host.queryChildInterface(device, kMidiChild, GUID_HVAUDIO_MIDI_CLIENT_INTERFACE, &record,
                                       sizeof record, kAudioMidiDeviceClientInterfaceVersion);
    if (!NT_SUCCESS(status_)) return;
    // An interface with no client, or with no way to release it, is refused, and released first
    // when it can be.
    if (!record.client || !record.InterfaceDereference) {
        if (record.InterfaceDereference) record.InterfaceDereference(record.Context);
        status_ = STATUS_NOT_SUPPORTED;
        return;
    }
    client_ = record.client;
    context_ = record.Context;
    dereference_ = record.InterfaceDereference;
}

KernelMidiClient::~KernelMidiClient() {
    if (dereference_) dereference_(context_);
}

std::int32_t KernelMidiClient::send(std::uint32_t cable, std::span<const std::uint8_t> bytes,
                                    std::uint32_t* consumed) {
    ULONG taken = 0;
    NTSTATUS status = STATUS_DEVICE_NOT_CONNECTED;
    if (client_) {
        // Where a MIDI driver's stream calls it: at passive level, from a thread of its own.
        wdf::IrqlScope passive(PASSIVE_LEVEL);
        status = static_cast<AudioMidiDeviceClient*>(client_)->sendMidiDataToDevice(
            cable, bytes.data(), static_cast<ULONG>(bytes.size()), &sysExStates_[cable & 15], &taken);
    }
    if (consumed) *consumed = taken;
    return status;
}

}  // namespace hv::wdfhost
