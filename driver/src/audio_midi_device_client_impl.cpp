#include "audio_midi_device_client_impl.h"

// The locks, the child device and MIDI join here with the query interface.
NTSTATUS AudioMidiDeviceClientImpl::init() { return STATUS_SUCCESS; }

NTSTATUS AudioMidiDeviceClientImpl::connectToAudioMIDIDevice(WDFDEVICE) { return STATUS_SUCCESS; }

void AudioMidiDeviceClientImpl::disconnectFromAudioMIDIDevice() {}

void AudioMidiDeviceClientImpl::onMidiInData(const UCHAR*, size_t) {}
