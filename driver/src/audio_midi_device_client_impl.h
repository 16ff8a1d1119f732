// The child device's side of the class layer: the client of an outside WDM audio driver that
// connects through the child's query interface, and MIDI to and from it.
//
// The connected callback object is written under both locks (callback lock first) and read under
// one of them: processAudio under the callback lock, onMidiData under the MIDI lock, so MIDI input
// and the audio exchange never wait for each other. A callback may connect or disconnect from
// inside itself: the thread that holds a lock for a callback stores the pointer without taking the
// locks again; no callback starts afterwards.
//
// The WDM driver holds a MidiClientInterface, not this object: at release of the hardware it is
// detached (its calls stop reaching the device), the client is forgotten and the child reported
// removed, and the device object may go while the WDM driver still holds the interface.
#pragma once

#include "interlocked_pointer.h"

#include <wdf/wdf.h>

#include <hvaudio_midi_client.h>

class MidiClientInterface;

class AudioMidiDeviceClientImpl : public AudioMidiDeviceClient {
public:
    static constexpr USHORT kInterfaceSize = sizeof(AudioMidiDeviceClientInterface);

    // Creates the callback and MIDI locks, children of the device.
    NTSTATUS init(WDFDEVICE device);

    // The last step of prepare hardware: the child device (instance id: the device's serial number,
    // empty for none) and its query interface.
    NTSTATUS connectToAudioMIDIDevice(WDFDEVICE device, const WCHAR* serialNumber);
    // From release hardware: the outside driver's client is forgotten and the child reported gone.
    void disconnectFromAudioMIDIDevice();
    // A read of the MIDI IN pipe: USB-MIDI event packets for the connected client.
    void onMidiInData(const UCHAR* data, size_t byteCount);

    void connectClient(AudioMidiDeviceCallback* callback) override;
    void disconnectClient() override;
    ULONG queryReserved() override { return 0xFFFFFFFF; }

    WDFDEVICE childDevice() const { return childDevice_; }
    AudioMidiDeviceCallback* connectedCallback() const { return readPointerAcquire(callback_); }

protected:
    AudioMidiDeviceClientImpl() = default;
    ~AudioMidiDeviceClientImpl();

    // The connected object's processAudio under the callback lock; true when none is connected.
    bool callProcessAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate, ULONG frames);

private:
    // Both locks from outside a callback; none from inside one (the thread already holds one).
    void storeCallback(AudioMidiDeviceCallback* callback);
    bool insideCallback() const;
    void releaseInterface();

    WDFDEVICE childDevice_ = nullptr;
    AudioMidiDeviceClientInterface interface_ = {};
    MidiClientInterface* interfaceObject_ = nullptr;
    AudioMidiDeviceCallback* callback_ = nullptr;
    WDFSPINLOCK callbackLock_ = nullptr;
    WDFSPINLOCK midiLock_ = nullptr;
    // The threads that hold the locks for a callback.
    PKTHREAD callbackLockOwner_ = nullptr;
    PKTHREAD midiLockOwner_ = nullptr;
};
