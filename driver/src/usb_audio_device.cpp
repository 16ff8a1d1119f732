#include "usb_audio_device.h"

#include "not_built_yet.h"

#include <hvaudio_protocol.h>

USBAudioDevice::USBAudioDevice()
    : streamFormat_{44100, kNoDeviceFormat, 0, 0}, streamingState_(kStreamingStopped) {}

// The mix buffer and the streaming resources are freed here once the engine owns them.
USBAudioDevice::~USBAudioDevice() = default;

NTSTATUS USBAudioDevice::init(PWDFDEVICE_INIT deviceInit) {
    // The client and request-queue locks and the panic-recovery timer join here with the engine.
    return Device::init(deviceInit);
}

NTSTATUS USBAudioDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    return USBDFUDevice::deviceD0Entry(previousState);
}

NTSTATUS USBAudioDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) {
    return USBDFUDevice::deviceD0Exit(targetState);
}

void USBAudioDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                     size_t inputBufferLength, ULONG ioControlCode) {
    if (!isInDfuMode()) {
        switch (ioControlCode) {
            case IOCTL_HVAUDIO_REGISTER_CLIENT: return ioctlRegisterClient(request, inputBufferLength);
            case IOCTL_HVAUDIO_UNREGISTER_CLIENT: return ioctlUnregisterClient(request);
            case IOCTL_HVAUDIO_GET_LATENCY_INFO: return ioctlGetLatencyInfo(request);
            case IOCTL_HVAUDIO_GET_CHANNEL_COUNTS: return ioctlGetChannelCounts(request);
            case IOCTL_HVAUDIO_SET_SAMPLE_RATE:
                return ioctlSetSampleRate(request, outputBufferLength, inputBufferLength);
            case IOCTL_HVAUDIO_GET_BUFFER_CONFIG: return ioctlGetBufferConfig(request);
            case IOCTL_HVAUDIO_SET_BUFFER_CONFIG: return ioctlSetBufferConfig(request, inputBufferLength);
            case IOCTL_HVAUDIO_GET_NOTIFICATION: return ioctlGetNotification(request);
            case IOCTL_HVAUDIO_GET_STATUS: return ioctlGetStatus(request);
            case IOCTL_HVAUDIO_RESET_ERROR_COUNTERS: return ioctlResetErrorCounters(request, inputBufferLength);
            case IOCTL_HVAUDIO_MAP_CLIENT_BUFFER: return ioctlMapClientBuffer(request, inputBufferLength);
            case IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER: return ioctlUnmapClientBuffer(request);
            default: break;
        }
    }
    USBDFUDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
}

NTSTATUS USBAudioDevice::selfManagedIoSuspend() {
    // Streaming stops and the panic-recovery timer waits here once the engine exists.
    return USBDFUDevice::selfManagedIoSuspend();
}

NTSTATUS USBAudioDevice::selfManagedIoRestart() { return USBDFUDevice::selfManagedIoRestart(); }

bool USBAudioDevice::setStreamFormat(const StreamFormat& format) {
    if (__atomic_load_n(&streamingState_, __ATOMIC_ACQUIRE) != kStreamingStopped) return false;
    streamFormat_ = format;
    return true;
}

// The handlers of the settings, the clients and the shared ring join here with the engine.
void USBAudioDevice::ioctlRegisterClient(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlUnregisterClient(WDFREQUEST request) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlGetLatencyInfo(WDFREQUEST request) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlGetChannelCounts(WDFREQUEST request) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlSetSampleRate(WDFREQUEST request, size_t, size_t) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlGetBufferConfig(WDFREQUEST request) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlSetBufferConfig(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlGetNotification(WDFREQUEST request) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlGetStatus(WDFREQUEST request) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlResetErrorCounters(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlMapClientBuffer(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }
void USBAudioDevice::ioctlUnmapClientBuffer(WDFREQUEST request) { completeNotBuiltYet(request); }
