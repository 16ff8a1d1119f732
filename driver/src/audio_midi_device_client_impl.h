// The child device's side of the class layer: the client of an outside WDM audio driver that
// connects through the child's query interface, and MIDI to and from it.
#pragma once

#include <wdf/wdf.h>

class AudioMidiDeviceClientImpl {
public:
    // Creates the callback and MIDI locks.
    NTSTATUS init();

protected:
    AudioMidiDeviceClientImpl() = default;
    ~AudioMidiDeviceClientImpl() = default;
};
