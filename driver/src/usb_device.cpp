#include "usb_device.h"

#include "not_built_yet.h"

#include <hvaudio_protocol.h>

USBDevice::USBDevice() : usbDevice_(nullptr), dfuModeFlag_(0) {}

NTSTATUS USBDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) {
    // The USB target device, the device and configuration descriptors and the serial number
    // join here with the framework's USB objects.
    return Device::prepareHardware(resourcesRaw, resourcesTranslated);
}

NTSTATUS USBDevice::releaseHardware(WDFCMRESLIST resourcesTranslated) {
    usbDevice_ = nullptr;
    return Device::releaseHardware(resourcesTranslated);
}

void USBDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                size_t inputBufferLength, ULONG ioControlCode) {
    switch (ioControlCode) {
        case IOCTL_HVUSB_GET_DESCRIPTOR: return ioctlGetDescriptor(request, outputBufferLength, inputBufferLength);
        case IOCTL_HVUSB_CONTROL_TRANSFER: return ioctlControlTransfer(request, outputBufferLength, inputBufferLength);
        case IOCTL_HVUSB_GET_DRIVER_VERSION: return ioctlGetDriverVersion(request);
        case IOCTL_HVUSB_GET_DFU_MODE: return ioctlGetDfuMode(request);
        default: return Device::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
    }
}

void USBDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) {
    // Only the device interface itself opens; a name beyond it names nothing of this device.
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    const bool beyondDevice = name && name->Length != 0;
    WdfRequestComplete(request, beyondDevice ? STATUS_INVALID_DEVICE_REQUEST : STATUS_SUCCESS);
}

void USBDevice::onContinuousReaderData(WDFUSBPIPE, WDFMEMORY, size_t, LONGLONG) {}

void USBDevice::ioctlGetDescriptor(WDFREQUEST request, size_t, size_t) { completeNotBuiltYet(request); }

void USBDevice::ioctlControlTransfer(WDFREQUEST request, size_t, size_t) { completeNotBuiltYet(request); }

void USBDevice::ioctlGetDriverVersion(WDFREQUEST request) {
    PVOID buffer;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(DriverVersionReply), &buffer, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    std::memcpy(buffer, &kDriverVersionReply, sizeof kDriverVersionReply);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof kDriverVersionReply);
}

void USBDevice::ioctlGetDfuMode(WDFREQUEST request) {
    PVOID buffer;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(ULONG), &buffer, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    const ULONG flag = dfuModeFlag_;
    std::memcpy(buffer, &flag, sizeof flag);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof flag);
}
