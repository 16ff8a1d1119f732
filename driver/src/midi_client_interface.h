// The object behind the child's query interface, as the outside WDM audio driver holds it. It is
// apart from the device object, which goes at release of the hardware, while the WDM driver may
// still hold the interface until it learns that the child is gone: the object lives on while the
// WDM driver references it (InterfaceReference at each query, InterfaceDereference when done), and
// once detached its operations no longer reach the device.
#pragma once

#include "pool_object.h"

#include <wdf/wdf.h>

#include <hvaudio_midi_client.h>

class MidiClientInterface final : public AudioMidiDeviceClient, public PoolObject {
public:
    // Forwards to `device`; the caller holds the first reference. Null without pool memory.
    static MidiClientInterface* create(AudioMidiDeviceClient* device);

    void reference();
    // The last reference frees the object.
    void dereference();
    // No call reaches the device once this returns (passive level: it waits for the calls that
    // are running on other threads).
    void detach();

    static void InterfaceReference(PVOID context);
    static void InterfaceDereference(PVOID context);

    void connectClient(AudioMidiDeviceCallback* callback) override;
    void disconnectClient() override;
    NTSTATUS sendMidiDataToDevice(ULONG cable, const UCHAR* bytes, ULONG length, UCHAR* sysExState,
                                  ULONG* consumed) override;
    void registerKSClient(ULONG sampleRate) override;
    ULONG queryReserved() override { return 0xFFFFFFFF; }

private:
    explicit MidiClientInterface(AudioMidiDeviceClient* device) : device_(device), references_(1) {}
    ~MidiClientInterface() = default;

    // The device for one call, or null once detached; leave() ends the call.
    AudioMidiDeviceClient* enter();
    void leave();

    static constexpr LONG kDetached = LONG(0x40000000);

    AudioMidiDeviceClient* device_;
    LONG references_;
    LONG calls_ = 0;  // calls in progress, and kDetached once detached
};
