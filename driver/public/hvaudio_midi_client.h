// What the outside WDM audio driver binds to: the query interface of the hvvelmousb child device
// (GUID_HVAUDIO_MIDI_CLIENT_INTERFACE), the operations behind it, and the callback object that
// driver connects. Built with the kernel's base types (wdf/kernel_types.h first). The slot order of
// both operation tables and the record's layout are fixed: the two drivers are built apart.
#pragma once

#include <cstddef>

// {5E0B7C42-9D31-4F6A-B2C8-3A71D09E6F15}
inline constexpr GUID GUID_HVAUDIO_MIDI_CLIENT_INTERFACE = {
    0x5E0B7C42, 0x9D31, 0x4F6A, {0xB2, 0xC8, 0x3A, 0x71, 0xD0, 0x9E, 0x6F, 0x15}};

class AudioBuffer;

// The WDM driver's object; the device calls it at dispatch level and it must not block.
class AudioMidiDeviceCallback {
public:
    // One received USB-MIDI event: cable 0 to 15, 1 to 3 MIDI bytes. Called with the MIDI lock held.
    virtual void onMidiData(ULONG cable, const UCHAR* bytes, ULONG count) = 0;
    // One streaming period of the kernel-streaming client: read `frames` frames from `input`,
    // leave output frames in `output`. Called with the callback lock held.
    virtual bool processAudio(AudioBuffer* input, AudioBuffer* output, ULONG sampleRate, ULONG frames) = 0;

protected:
    ~AudioMidiDeviceCallback() = default;
};

// The device's side, reached through the record's object pointer.
class AudioMidiDeviceClient {
public:
    // Connects the callback object (a second connect replaces the first).
    virtual void connectClient(AudioMidiDeviceCallback* callback) = 0;
    // After it returns no callback starts; it may be called from inside a callback.
    virtual void disconnectClient() = 0;
    // MIDI bytes to the device on `cable`. `sysExState` belongs to the caller and is kept across
    // calls (non-zero while a System Exclusive message is open); `consumed` receives the bytes
    // taken, which on success is all of them (also those dropped). Never blocks.
    virtual NTSTATUS sendMidiDataToDevice(ULONG cable, const UCHAR* bytes, ULONG length, UCHAR* sysExState,
                                          ULONG* consumed) = 0;
    // A rate registers (or activates again) the kernel-streaming client at that rate; 0 removes it.
    virtual void registerKSClient(ULONG sampleRate) = 0;
    // Reserved: always 0xFFFFFFFF.
    virtual ULONG queryReserved() = 0;

protected:
    ~AudioMidiDeviceClient() = default;
};

// The query-interface record: the system's interface header, then the object. Each successful
// query has referenced the object: the WDM driver calls InterfaceDereference(Context) once for
// each query when it is done with it. When the device goes, the child is reported removed and the
// object's operations stop reaching the device (MIDI output gives STATUS_DEVICE_NOT_CONNECTED,
// the others do nothing), but the object itself stays valid until its last reference goes.
struct AudioMidiDeviceClientInterface {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    void (*InterfaceReference)(PVOID context);
    void (*InterfaceDereference)(PVOID context);
    AudioMidiDeviceClient* client;
};
static_assert(sizeof(AudioMidiDeviceClientInterface) == 40);
static_assert(offsetof(AudioMidiDeviceClientInterface, client) == 32);

inline constexpr USHORT kAudioMidiDeviceClientInterfaceVersion = 0x202;
