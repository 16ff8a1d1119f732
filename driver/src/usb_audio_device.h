// The streaming layer: the stream's format and settings, the streaming clients, the isochronous
// engine and the audio control codes. The audio-class layer above it talks to the device.
#pragma once

#include "usb_dfu_device.h"

class AudioBuffer;

// The stream the device runs: rate, device sample-format code (0xFF none) and channel counts.
struct StreamFormat {
    ULONG sampleRate;
    ULONG deviceFormat;
    ULONG numInputs;
    ULONG numOutputs;
};
static_assert(sizeof(StreamFormat) == 16);

class USBAudioDevice : public USBDFUDevice {
public:
    static constexpr ULONG kNoDeviceFormat = 0xFF;

    USBAudioDevice();
    ~USBAudioDevice() override;

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    // The audio codes while the device is not in firmware-update mode; everything else goes down.
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override;
    NTSTATUS selfManagedIoSuspend() override;
    NTSTATUS selfManagedIoRestart() override;

    // Hooks of the class layer (slots 20 to 22).
    virtual NTSTATUS startAudioStreamingOnDevice(ULONG sampleRate) = 0;
    virtual NTSTATUS stopAudioStreamingOnDevice() = 0;
    // One period of the kernel-streaming client's audio; the result is not used by the engine.
    virtual bool exchangeKSClientAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate, ULONG frames) = 0;

    // Takes the whole record, only while streaming is stopped.
    bool setStreamFormat(const StreamFormat& format);
    const StreamFormat& streamFormat() const { return streamFormat_; }

protected:
    // Streaming state: 0 stopped, 1 starting, 2 running, 4 halted or panic.
    static constexpr LONG kStreamingStopped = 0;

    void ioctlRegisterClient(WDFREQUEST request, size_t inputBufferLength);
    void ioctlUnregisterClient(WDFREQUEST request);
    void ioctlGetLatencyInfo(WDFREQUEST request);
    void ioctlGetChannelCounts(WDFREQUEST request);
    void ioctlSetSampleRate(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength);
    void ioctlGetBufferConfig(WDFREQUEST request);
    void ioctlSetBufferConfig(WDFREQUEST request, size_t inputBufferLength);
    void ioctlGetNotification(WDFREQUEST request);
    void ioctlGetStatus(WDFREQUEST request);
    void ioctlResetErrorCounters(WDFREQUEST request, size_t inputBufferLength);
    void ioctlMapClientBuffer(WDFREQUEST request, size_t inputBufferLength);
    void ioctlUnmapClientBuffer(WDFREQUEST request);

    StreamFormat streamFormat_;
    LONG streamingState_;
};
