// The audio-class layer: the device's USB audio layout (control, audio-out, audio-in and MIDI
// interfaces), its pipes and power hooks, USB Audio Class 2.0 requests, the class control codes,
// and the device interface the user-mode programs open.
//
// The layout it requires, by interface index within the configuration:
//
//    role       index              setting  endpoints
//    CONTROL    0                  0        0x84 interrupt IN (optional: the device's reports)
//    AUDIOOUT   1                  1        0x01 isochronous OUT; 0x81 feedback IN (optional, bInterval <= 4)
//    AUDIOIN    2                  1        0x82 isochronous IN
//    MIDI       the first from 3   0        0x83 bulk IN, 0x02 bulk OUT
//               with 0x83
#pragma once

#include "audio_midi_device_client_impl.h"
#include "usb_audio_device.h"

class USBAudioClassDevice : public USBAudioDevice, public AudioMidiDeviceClientImpl {
public:
    static constexpr UCHAR kControlInterfaceIndex = 0;
    static constexpr UCHAR kAudioOutInterfaceIndex = 1;
    static constexpr UCHAR kAudioInInterfaceIndex = 2;
    static constexpr UCHAR kFirstMidiInterfaceIndex = 3;
    static constexpr UCHAR kControlInEndpoint = 0x84;
    static constexpr UCHAR kAudioOutEndpoint = 0x01;
    static constexpr UCHAR kFeedbackEndpoint = 0x81;
    static constexpr UCHAR kAudioInEndpoint = 0x82;
    static constexpr UCHAR kMidiInEndpoint = 0x83;
    static constexpr UCHAR kMidiOutEndpoint = 0x02;
    static constexpr UCHAR kStreamingSetting = 1;
    // A feedback endpoint polled less often than every eight microframes is not used.
    static constexpr UCHAR kMaxFeedbackInterval = 4;

    USBAudioClassDevice();

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    // The class codes while the device is not in firmware-update mode; everything else goes down.
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                         size_t inputBufferLength, ULONG ioControlCode) override;
    GUID getInterfaceGuid() override;
    void fileCleanup(WDFFILEOBJECT fileObject) override;
    NTSTATUS selfManagedIoSuspend() override;
    void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t byteCount,
                                LONGLONG timeStamp) override;
    // SET CUR sampling frequency of the clock entity.
    NTSTATUS startAudioStreamingOnDevice(ULONG sampleRate) override;
    NTSTATUS stopAudioStreamingOnDevice() override;
    bool exchangeKSClientAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate,
                               ULONG frames) override;

    // MIDI bytes as USB-MIDI event packets on the MIDI OUT pipe, up to the packets per transfer in
    // each write. Too many writes in flight drop a transfer's packets without an error.
    NTSTATUS sendMidiDataToDevice(ULONG cable, const UCHAR* bytes, ULONG length, UCHAR* sysExState,
                                  ULONG* consumed) override;
    // The query interface's registration of the kernel-streaming client, handed to the engine.
    void registerKSClient(ULONG sampleRate) override;
    LONG midiWritesInFlight() const { return ReadAcquire(&midiWritesInFlight_); }
    static constexpr LONG kMaxMidiWritesInFlight = 50;  // a write that would make it this many is dropped
    static constexpr ULONG kMaxMidiPacketsPerTransfer = 128;
    static EVT_WDF_REQUEST_COMPLETION_ROUTINE DispatchMidiWriteComplete;

    // The entity that takes the sampling frequency, and the product's channel counts: the stream
    // format becomes {44100 Hz, 24-bit in 32-bit words, inputs, outputs}.
    void setStreamFormat(UCHAR clockEntity, ULONG numInputs, ULONG numOutputs);
    using USBAudioDevice::setStreamFormat;
    UCHAR clockEntity() const { return clockEntity_; }

    // USB Audio Class 2.0 GET and SET on `record` (header and data, `length` data bytes) to the
    // control interface; afterwards the record's length holds the bytes the transfer moved.
    NTSTATUS getClassRequest(AudioClassRequest* record);
    NTSTATUS setClassRequest(AudioClassRequest* record);

    // The pipes found at prepare hardware (null when absent), for tests and the MIDI layer.
    WDFUSBPIPE controlInPipe() const { return controlIn_; }
    WDFUSBPIPE audioInPipe() const { return audioInPipe_; }
    WDFUSBPIPE audioOutPipe() const { return audioOutPipe_; }
    WDFUSBPIPE feedbackPipe() const { return feedbackPipe_; }
    WDFUSBPIPE midiInPipe() const { return midiIn_; }
    WDFUSBPIPE midiOutPipe() const { return midiOut_; }
    ULONG midiOutPacketsPerTransfer() const { return midiOutPacketsPerTransfer_; }
    bool pipesRunning() const { return ReadUCharAcquire(&pipesRunning_) != 0; }

protected:
    void ioctlClassGetRequest(WDFREQUEST request);
    void ioctlClassSetRequest(WDFREQUEST request, size_t inputBufferLength);
    void ioctlGetDeviceByte(WDFREQUEST request);

    UCHAR pipesRunning_;
    WDFUSBINTERFACE controlInterface_;
    WDFUSBINTERFACE audioInInterface_;
    WDFUSBINTERFACE audioOutInterface_;
    WDFUSBINTERFACE midiInterface_;
    WDFUSBPIPE controlIn_;
    WDFUSBPIPE audioInPipe_;
    WDFUSBPIPE audioOutPipe_;
    WDFUSBPIPE feedbackPipe_;
    WDFUSBPIPE midiIn_;
    WDFUSBPIPE midiOut_;
    ULONG midiOutPacketsPerTransfer_;
    LONG midiWritesInFlight_;
    // Per cable: the last bytes of an open SysEx message that wait for the next call.
    ULONG midiSysExCarry_[16];
    UCHAR clockEntity_;
    UCHAR deviceByte_;  // nothing sets it

private:
    NTSTATUS classRequest(AudioClassRequest* record, bool toDevice);
    NTSTATUS findInterfacesAndPipes();
    NTSTATUS startRunningPipes();
    void stopRunningPipes();
};
