#include "usb_dfu_device.h"

#include "not_built_yet.h"

#include <hvaudio_protocol.h>

namespace {
constexpr UCHAR kDfuClearStatus = 4;
constexpr UCHAR kDfuAbort = 6;
}  // namespace

USBDFUDevice::USBDFUDevice() : dfuDescriptor_{}, dfuInterfaceNumber_(0), dfuMode_(kDfuModeNone) {}

NTSTATUS USBDFUDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) {
    NTSTATUS status = USBDevice::prepareHardware(resourcesRaw, resourcesTranslated);
    if (!NT_SUCCESS(status)) return status;
    dfuMode_ = kDfuModeNone;
    // The walk of the configuration descriptor for the DFU interface joins here with the USB layer.
    return status;
}

NTSTATUS USBDFUDevice::releaseHardware(WDFCMRESLIST resourcesTranslated) {
    dfuMode_ = kDfuModeNone;
    return USBDevice::releaseHardware(resourcesTranslated);
}

void USBDFUDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                   size_t inputBufferLength, ULONG ioControlCode) {
    if (controlCodeDeviceType(ioControlCode) != kHvDfuDeviceType)
        return USBDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
    if (ioControlCode == IOCTL_HVDFU_GET_INFO) return ioctlGetInfo(request);

    UCHAR bRequest;
    switch (ioControlCode) {
        case IOCTL_HVDFU_VENDOR_REQUEST_F0: bRequest = 0xF0; break;
        case IOCTL_HVDFU_VENDOR_REQUEST_F1: bRequest = 0xF1; break;
        case IOCTL_HVDFU_VENDOR_REQUEST_F2: bRequest = 0xF2; break;
        case IOCTL_HVDFU_VENDOR_REQUEST_F3: bRequest = 0xF3; break;
        case IOCTL_HVDFU_CLEAR_STATUS: bRequest = kDfuClearStatus; break;
        case IOCTL_HVDFU_ABORT: bRequest = kDfuAbort; break;
        case IOCTL_HVDFU_DOWNLOAD:
        case IOCTL_HVDFU_UPLOAD:
        case IOCTL_HVDFU_GET_STATUS:
        case IOCTL_HVDFU_GET_STATE: bRequest = 0; break;
        default: return USBDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
    }
    if (dfuMode_ == kDfuModeNone) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    switch (ioControlCode) {
        case IOCTL_HVDFU_DOWNLOAD: return ioctlDownload(request, inputBufferLength);
        case IOCTL_HVDFU_UPLOAD: return ioctlUpload(request, outputBufferLength, inputBufferLength);
        case IOCTL_HVDFU_GET_STATUS: return ioctlGetStatus(request, outputBufferLength);
        case IOCTL_HVDFU_GET_STATE: return ioctlGetState(request, outputBufferLength);
        default: return sendRequest(request, bRequest);
    }
}

void USBDFUDevice::ioctlGetInfo(WDFREQUEST request) {
    PVOID buffer;
    size_t length;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, kDfuInfoShortSize, &buffer, &length);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    DFUInfo info{};
    ULONG reply = kDfuInfoShortSize;
    if (dfuMode_ != kDfuModeNone) {
        info.mode = dfuMode_;
        info.bmAttributes = dfuDescriptor_.bmAttributes;
        info.wDetachTimeOut = dfuDescriptor_.wDetachTimeOut;
        info.wTransferSize = dfuDescriptor_.wTransferSize;
        if (length >= sizeof(DFUInfo)) {
            info.modeAgain = dfuMode_;
            reply = sizeof(DFUInfo);
        }
    }
    std::memcpy(buffer, &info, reply);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, reply);
}

// The transfers to the DFU interface join here with the framework's USB objects.
void USBDFUDevice::ioctlDownload(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }

void USBDFUDevice::ioctlUpload(WDFREQUEST request, size_t, size_t) { completeNotBuiltYet(request); }

void USBDFUDevice::ioctlGetStatus(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }

void USBDFUDevice::ioctlGetState(WDFREQUEST request, size_t) { completeNotBuiltYet(request); }

void USBDFUDevice::sendRequest(WDFREQUEST request, UCHAR) { completeNotBuiltYet(request); }
