// The audio-class layer: the device's USB audio layout (control, audio-out, audio-in and MIDI
// interfaces), its pipes and power hooks, USB Audio Class requests, the class control codes,
// and the device interface the user-mode programs open.
#pragma once

#include "audio_midi_device_client_impl.h"
#include "usb_audio_device.h"

class USBAudioClassDevice : public USBAudioDevice, public AudioMidiDeviceClientImpl {
public:
    USBAudioClassDevice();

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    // The class codes while the device is not in firmware-update mode; everything else goes down.
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override;
    GUID getInterfaceGuid() override;
    void fileCleanup(WDFFILEOBJECT fileObject) override;
    NTSTATUS selfManagedIoSuspend() override;
    void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t byteCount, LONGLONG timeStamp) override;
    NTSTATUS startAudioStreamingOnDevice(ULONG sampleRate) override;
    NTSTATUS stopAudioStreamingOnDevice() override;
    bool exchangeKSClientAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate, ULONG frames) override;

    // The entity that takes the sampling frequency, and the product's channel counts: the stream
    // format becomes {44100 Hz, 24-bit in 32-bit words, inputs, outputs}.
    void setStreamFormat(UCHAR clockEntity, ULONG numInputs, ULONG numOutputs);
    using USBAudioDevice::setStreamFormat;
    UCHAR clockEntity() const { return clockEntity_; }

protected:
    void ioctlClassGetRequest(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength);
    void ioctlClassSetRequest(WDFREQUEST request, size_t inputBufferLength);
    void ioctlGetDeviceByte(WDFREQUEST request);

    UCHAR pipesRunning_;
    UCHAR clockEntity_;
    UCHAR deviceByte_;  // nothing sets it
};
