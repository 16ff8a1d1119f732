#include "usb_dfu_device.h"

#include <velmo_requests.h>

#include "request_lengths.h"

#include <cstring>

namespace {

// USB Device Firmware Upgrade 1.1 class requests.
constexpr UCHAR kDfuDetach = 0;
constexpr UCHAR kDfuDownload = 1;
constexpr UCHAR kDfuUpload = 2;
constexpr UCHAR kDfuGetStatus = 3;
constexpr UCHAR kDfuClearStatus = 4;
constexpr UCHAR kDfuGetState = 5;
constexpr UCHAR kDfuAbort = 6;

constexpr UCHAR kRequestTypeOut = 0x21;  // host to device, class, interface
constexpr UCHAR kRequestTypeIn = 0xA1;   // device to host, class, interface

constexpr UCHAR kDfuInterfaceClass = 0xFE;
constexpr UCHAR kDfuInterfaceSubClass = 0x01;
constexpr UCHAR kDfuFunctionalDescriptorType = 0x21;
constexpr UCHAR kDfuFunctionalDescriptorSize = 7;  // the part this layer keeps

constexpr LONGLONG kDfuTimeout = WDF_REL_TIMEOUT_IN_SEC(1);
constexpr LONGLONG kDfuDownloadTimeout = WDF_REL_TIMEOUT_IN_SEC(5);

constexpr ULONG kDownloadHeaderSize = 4;  // blockNumber and length before the data
constexpr ULONG kUploadMinimumOutput = 64;
constexpr ULONG kStatusReplySize = 6;

// Requests after which the device drops off the bus before it answers.
bool leavesTheBus(UCHAR bRequest) {
    return bRequest == kDfuDetach ||
           (bRequest >= velmo::kEnterDfuRequest && bRequest <= velmo::kMakerRequestF3);
}

}  // namespace

USBDFUDevice::USBDFUDevice() : dfuDescriptor_{}, dfuInterfaceNumber_(0), dfuMode_(kDfuModeNone) {}

bool USBDFUDevice::findDfuInterface(PUSB_CONFIGURATION_DESCRIPTOR configuration, ULONG length,
                                    tDfuInterface& found) {
    ULONG remaining = length;
    auto* descriptor = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(configuration);
    while ((descriptor = getNextDescriptor(descriptor, remaining)) != nullptr) {
        if (descriptor->bDescriptorType != USB_INTERFACE_DESCRIPTOR_TYPE ||
            descriptor->bLength < sizeof(USB_INTERFACE_DESCRIPTOR))
            continue;
        auto* usbInterface = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(descriptor);
        if (usbInterface->bInterfaceClass != kDfuInterfaceClass ||
            usbInterface->bInterfaceSubClass != kDfuInterfaceSubClass || usbInterface->bInterfaceProtocol > 2)
            continue;
        // Only an interface with its functional descriptor right behind it is the DFU interface.
        ULONG afterInterface = remaining;
        PUSB_COMMON_DESCRIPTOR functional = getNextDescriptor(descriptor, afterInterface);
        if (!functional || functional->bDescriptorType != kDfuFunctionalDescriptorType ||
            functional->bLength < kDfuFunctionalDescriptorSize)
            continue;

        const auto* bytes = reinterpret_cast<const UCHAR*>(functional);
        found.functional.bLength = bytes[0];
        found.functional.bDescriptorType = bytes[1];
        found.functional.bmAttributes = bytes[2];
        found.functional.wDetachTimeOut = static_cast<USHORT>(bytes[3] | bytes[4] << 8);
        found.functional.wTransferSize = static_cast<USHORT>(bytes[5] | bytes[6] << 8);
        found.interfaceNumber = usbInterface->bInterfaceNumber;
        found.inFirmwareLoader = usbInterface->bInterfaceProtocol == 2;
        switch (usbInterface->bInterfaceProtocol) {
            case 1:
                found.mode = kDfuModeRuntime;
                break;
            case 2:
                found.mode = kDfuModeDevice;
                break;
            default:  // protocol 0: a device in DFU mode announces the interface as number 0
                found.mode = found.interfaceNumber == 0 ? kDfuModeDevice : kDfuModeRuntime;
                break;
        }
        return true;
    }
    return false;
}

NTSTATUS USBDFUDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) {
    NTSTATUS status = USBDevice::prepareHardware(resourcesRaw, resourcesTranslated);
    if (!NT_SUCCESS(status)) return status;

    dfuMode_ = kDfuModeNone;
    tDfuInterface found{};
    if (findDfuInterface(configDescriptor_, configLength_, found)) {
        dfuDescriptor_ = found.functional;
        dfuInterfaceNumber_ = found.interfaceNumber;
        dfuMode_ = found.mode;
        if (found.inFirmwareLoader) dfuModeFlag_ = 1;
    }
    return status;
}

NTSTATUS USBDFUDevice::releaseHardware(WDFCMRESLIST resourcesTranslated) {
    dfuMode_ = kDfuModeNone;
    return USBDevice::releaseHardware(resourcesTranslated);
}

NTSTATUS USBDFUDevice::sendDfuRequest(UCHAR bmRequestType, UCHAR bRequest, USHORT wValue, PVOID data,
                                      ULONG length, LONGLONG timeout, ULONG* bytesMoved) {
    if (bytesMoved) *bytesMoved = 0;
    if (!usbDevice_) return STATUS_INVALID_DEVICE_STATE;
    if (length > 0xFFFF) return STATUS_INVALID_PARAMETER;  // more than one control transfer carries
    WDF_USB_CONTROL_SETUP_PACKET packet;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(
        &packet, (bmRequestType & 0x80) ? BmRequestDeviceToHost : BmRequestHostToDevice, BmRequestToInterface,
        bRequest, wValue, dfuInterfaceNumber_);
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, data, length);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, timeout);
    ULONG moved = 0;
    NTSTATUS status = WdfUsbTargetDeviceSendControlTransferSynchronously(
        usbDevice_, WDF_NO_HANDLE, &options, &packet, length ? &memory : nullptr, &moved);
    if (bytesMoved) *bytesMoved = moved;
    return status;
}

void USBDFUDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                   size_t inputBufferLength, ULONG ioControlCode) {
    if (controlCodeDeviceType(ioControlCode) != kHvDfuDeviceType)
        return USBDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength,
                                          ioControlCode);
    // GET_INFO answers without a firmware-update interface too; the others are refused without one
    // before their lengths count.
    if (ioControlCode == IOCTL_HVDFU_GET_INFO) {
        if (requestLengthsFit(request, ioControlCode, outputBufferLength, inputBufferLength))
            ioctlGetInfo(request);
        return;
    }

    UCHAR bRequest;
    switch (ioControlCode) {
        case IOCTL_HVDFU_VENDOR_REQUEST_F0:
            bRequest = velmo::kEnterDfuRequest;
            break;
        case IOCTL_HVDFU_VENDOR_REQUEST_F1:
            bRequest = velmo::kRestartRequest;
            break;
        case IOCTL_HVDFU_VENDOR_REQUEST_F2:
            bRequest = velmo::kMakerRequestF2;
            break;
        case IOCTL_HVDFU_VENDOR_REQUEST_F3:
            bRequest = velmo::kMakerRequestF3;
            break;
        case IOCTL_HVDFU_CLEAR_STATUS:
            bRequest = kDfuClearStatus;
            break;
        case IOCTL_HVDFU_ABORT:
            bRequest = kDfuAbort;
            break;
        case IOCTL_HVDFU_DOWNLOAD:
            bRequest = kDfuDownload;
            break;
        case IOCTL_HVDFU_UPLOAD:
            bRequest = kDfuUpload;
            break;
        case IOCTL_HVDFU_GET_STATUS:
            bRequest = kDfuGetStatus;
            break;
        case IOCTL_HVDFU_GET_STATE:
            bRequest = kDfuGetState;
            break;
        default:
            return USBDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength,
                                              ioControlCode);
    }
    if (dfuMode_ == kDfuModeNone) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    if (!requestLengthsFit(request, ioControlCode, outputBufferLength, inputBufferLength)) return;
    switch (ioControlCode) {
        case IOCTL_HVDFU_DOWNLOAD:
            return ioctlDownload(request, inputBufferLength);
        case IOCTL_HVDFU_UPLOAD:
            return ioctlUpload(request);
        case IOCTL_HVDFU_GET_STATUS:
            return answerWithInRequest(request, kDfuGetStatus, 0, kStatusReplySize);
        case IOCTL_HVDFU_GET_STATE:
            return answerWithInRequest(request, kDfuGetState, 0, 1);
        default:
            return sendRequest(request, bRequest);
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

void USBDFUDevice::ioctlDownload(WDFREQUEST request, size_t inputBufferLength) {
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(DFUDownloadRequest), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    USHORT blockNumber;
    USHORT length;
    std::memcpy(&blockNumber, static_cast<UCHAR*>(input) + offsetof(DFUDownloadRequest, blockNumber),
                sizeof blockNumber);
    std::memcpy(&length, static_cast<UCHAR*>(input) + offsetof(DFUDownloadRequest, length), sizeof length);
    // The block states its own length: a rule of the record, beyond what the code's rule can say.
    if (length > inputBufferLength - kDownloadHeaderSize)
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    status = sendDfuRequest(kRequestTypeOut, kDfuDownload, blockNumber,
                            static_cast<UCHAR*>(input) + kDownloadHeaderSize, length, kDfuDownloadTimeout,
                            nullptr);
    WdfRequestComplete(request, status);
}

void USBDFUDevice::ioctlUpload(WDFREQUEST request) {
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(USHORT), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    // The block number is read before the reply overwrites the shared buffer.
    USHORT blockNumber;
    std::memcpy(&blockNumber, input, sizeof blockNumber);
    answerWithInRequest(request, kDfuUpload, blockNumber, kUploadMinimumOutput);
}

void USBDFUDevice::answerWithInRequest(WDFREQUEST request, UCHAR bRequest, USHORT value,
                                       size_t minimumOutput) {
    PVOID output;
    size_t outputLength;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, minimumOutput, &output, &outputLength);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    ULONG received = 0;
    status = sendDfuRequest(kRequestTypeIn, bRequest, value, output, static_cast<ULONG>(outputLength),
                            kDfuTimeout, &received);
    WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? received : 0);
}

void USBDFUDevice::sendRequest(WDFREQUEST request, UCHAR bRequest) {
    NTSTATUS status = sendDfuRequest(kRequestTypeOut, bRequest, 0, nullptr, 0, kDfuTimeout, nullptr);
    if (status == STATUS_DEVICE_NOT_CONNECTED && leavesTheBus(bRequest)) status = STATUS_SUCCESS;
    WdfRequestComplete(request, status);
}
