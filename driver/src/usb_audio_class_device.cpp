#include "usb_audio_class_device.h"

#include "debug_print.h"
#include "not_built_yet.h"
#include "status_names.h"
#include "usb_audio_format.h"

#include <wdf/kernel_types.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

USBAudioClassDevice::USBAudioClassDevice() : pipesRunning_(0), clockEntity_(0), deviceByte_(0) {}

NTSTATUS USBAudioClassDevice::init(PWDFDEVICE_INIT deviceInit) {
    NTSTATUS status = USBAudioDevice::init(deviceInit);
    if (!NT_SUCCESS(status)) return status;
    status = AudioMidiDeviceClientImpl::init();
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("USBAudioClassDevice::init: AudioMidiDeviceClientImpl::init() failed with status %X (%s)!\n",
                       status, getStatusName(status));
    }
    return status;
}

NTSTATUS USBAudioClassDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) {
    // The configuration, the interfaces and pipes and the streaming resources join here with
    // the framework's USB objects.
    return USBAudioDevice::prepareHardware(resourcesRaw, resourcesTranslated);
}

NTSTATUS USBAudioClassDevice::releaseHardware(WDFCMRESLIST resourcesTranslated) {
    return USBAudioDevice::releaseHardware(resourcesTranslated);
}

NTSTATUS USBAudioClassDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    return USBAudioDevice::deviceD0Entry(previousState);
}

NTSTATUS USBAudioClassDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) {
    pipesRunning_ = 0;
    return USBAudioDevice::deviceD0Exit(targetState);
}

void USBAudioClassDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                          size_t inputBufferLength, ULONG ioControlCode) {
    if (!isInDfuMode()) {
        switch (ioControlCode) {
            case IOCTL_HVAUDIO_CLASS_GET_REQUEST:
                return ioctlClassGetRequest(request, outputBufferLength, inputBufferLength);
            case IOCTL_HVAUDIO_CLASS_SET_REQUEST: return ioctlClassSetRequest(request, inputBufferLength);
            case IOCTL_HVAUDIO_GET_DEVICE_BYTE: return ioctlGetDeviceByte(request);
            case IOCTL_HVAUDIO_RESERVED: return WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
            default: break;
        }
    }
    USBAudioDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
}

GUID USBAudioClassDevice::getInterfaceGuid() { return GUID_DEVINTERFACE_HVAUDIO; }

void USBAudioClassDevice::fileCleanup(WDFFILEOBJECT fileObject) {
    // The handle's streaming client goes here once clients exist.
    USBAudioDevice::fileCleanup(fileObject);
}

NTSTATUS USBAudioClassDevice::selfManagedIoSuspend() {
    pipesRunning_ = 0;
    return USBAudioDevice::selfManagedIoSuspend();
}

// MIDI input and the control-interface reports join here with the readers.
void USBAudioClassDevice::onContinuousReaderData(WDFUSBPIPE, WDFMEMORY, size_t, LONGLONG) {}

// SET CUR sampling frequency joins here with the class requests.
NTSTATUS USBAudioClassDevice::startAudioStreamingOnDevice(ULONG) { return STATUS_NOT_IMPLEMENTED; }

NTSTATUS USBAudioClassDevice::stopAudioStreamingOnDevice() { return STATUS_SUCCESS; }

// The outside driver's processAudio joins here with the query interface.
bool USBAudioClassDevice::exchangeKSClientAudio(AudioBuffer&, AudioBuffer&, ULONG, ULONG) { return true; }

void USBAudioClassDevice::setStreamFormat(UCHAR clockEntity, ULONG numInputs, ULONG numOutputs) {
    clockEntity_ = clockEntity;
    USBAudioDevice::setStreamFormat(StreamFormat{44100, USBAudioFormat::kPCM24, numInputs, numOutputs});
}

// The class requests join here with the framework's USB objects.
void USBAudioClassDevice::ioctlClassGetRequest(WDFREQUEST request, size_t, size_t) { completeNotBuiltYet(request); }

void USBAudioClassDevice::ioctlClassSetRequest(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }

void USBAudioClassDevice::ioctlGetDeviceByte(WDFREQUEST request) {
    PVOID buffer;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 1, &buffer, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    *static_cast<UCHAR*>(buffer) = deviceByte_;
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 1);
}
