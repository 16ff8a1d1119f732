// The child device's side of the class layer: the client of an outside WDM audio driver that
// connects through the child's query interface, and MIDI to and from it.
#pragma once

#include <wdf/wdf.h>

class AudioMidiDeviceClientImpl {
public:
    // Creates the callback and MIDI locks.
    NTSTATUS init();

    // The last step of prepare hardware: the child device and its query interface.
    NTSTATUS connectToAudioMIDIDevice(WDFDEVICE device);
    // From release hardware: the outside driver's client is forgotten and the child reported gone.
    void disconnectFromAudioMIDIDevice();
    // A read of the MIDI IN pipe: USB-MIDI event packets for the connected client.
    void onMidiInData(const UCHAR* data, size_t byteCount);

protected:
    AudioMidiDeviceClientImpl() = default;
    ~AudioMidiDeviceClientImpl() = default;
};
