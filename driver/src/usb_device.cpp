/*
 * Wraps a WDF USB target device for the driver's Device base. prepareHardware creates the target,
 * keeps a copy of the device descriptor and serial-number text, and fetches the configuration
 * descriptor into memory held beside it; releaseHardware cancels I/O, deconfigures the device and
 * drops those references, so the request paths check usbDevice_ before touching the bus. The
 * helpers walk descriptors, look up configured pipes, switch alternate settings, set up continuous
 * readers and send asynchronous writes from a private copy of the data. Descriptor and class or
 * vendor control requests go synchronously through sendControlUrb with a one-second limit, and the
 * HvUsb control codes are served on top of them.
 */
#include "usb_device.h"

#include "debug_print.h"
#include "driver_memory.h"
#include "request_lengths.h"
#include "request_reply.h"
#include "status_names.h"

#include <wdf/kernel.h>

#include <cstring>

namespace {

// Synchronous descriptor and control requests give the device this long.
constexpr LONGLONG kControlTimeout = WDF_REL_TIMEOUT_IN_SEC(1);

// Sends a control URB on the default pipe and waits for it, up to kControlTimeout.
NTSTATUS sendControlUrb(WDFUSBDEVICE usbDevice, URB& urb) {
    // Send options carry only the relative timeout; WDF_NO_HANDLE lets the framework supply its
    // own request for the URB.
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kControlTimeout);
    return WdfUsbTargetDeviceSendUrbSynchronously(usbDevice, WDF_NO_HANDLE, &options, &urb);
}

}  // namespace

// Until prepareHardware succeeds there is no target, no configuration descriptor and an empty
// serial; dfuModeFlag_ starts at 0, which is what ioctlGetDfuMode reports unless it is set
// elsewhere.
USBDevice::USBDevice()
    : usbDevice_(nullptr),
      deviceDescriptor_{},
      configMemory_(nullptr),
      configDescriptor_(nullptr),
      configLength_(0),
      serialNumber_{},
      dfuModeFlag_(0) {}

// ---- Hardware ---------------------------------------------------------------------------------------

NTSTATUS USBDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) {
    // The base class is prepared first; if it fails, no USB target is created.
    NTSTATUS status = Device::prepareHardware(resourcesRaw, resourcesTranslated);
    if (!NT_SUCCESS(status)) return status;

    status = WdfUsbTargetDeviceCreate(device_, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice_);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("USBDevice::prepareHardware: WdfUsbTargetDeviceCreate() failed with status %X (%s)!\n",
                       status, getStatusName(status));
        // A null usbDevice_ tells releaseHardware and the control-code handlers that there is no
        // target.
        usbDevice_ = nullptr;
        return status;
    }
    // The descriptor and serial read cannot fail prepareHardware; at worst they leave zeros.
    readDeviceDescriptor();
    status = getConfigurationDescriptor();
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBDevice::prepareHardware: getConfigurationDescriptor() failed with status %X (%s)!\n", status,
            getStatusName(status));
    }
    // Even when the configuration descriptor fails, usbDevice_ stays set, so releaseHardware still
    // stops and deconfigures it.
    return status;
}

void USBDevice::readDeviceDescriptor() {
    // Both are cleared first so that every early return leaves an all-zero descriptor and an empty
    // serial.
    std::memset(&deviceDescriptor_, 0, sizeof deviceDescriptor_);
    std::memset(serialNumber_, 0, sizeof serialNumber_);
    WdfUsbTargetDeviceGetDeviceDescriptor(usbDevice_, &deviceDescriptor_);
    // String index 0 means the device declares no serial-number string.
    if (deviceDescriptor_.iSerialNumber == 0) return;

    USHORT characters = 0;
    // With a null string buffer the call only reports the string's length in characters.
    NTSTATUS status = WdfUsbTargetDeviceQueryString(usbDevice_, WDF_NO_HANDLE, nullptr, nullptr, &characters,
                                                    deviceDescriptor_.iSerialNumber, 0);
    // At least one character must remain for the terminator: a string of kSerialNumberCharacters -
    // 1 characters is read, a longer one is left empty.
    if (!NT_SUCCESS(status) || characters >= kSerialNumberCharacters) return;
    // The call rewrites its count argument, so the room is passed in its own variable.
    USHORT room = characters;
    status = WdfUsbTargetDeviceQueryString(usbDevice_, WDF_NO_HANDLE, nullptr,
                                           reinterpret_cast<PUSHORT>(serialNumber_), &room,
                                           deviceDescriptor_.iSerialNumber, 0);
    // Whatever the device answered the second time, the text stays within its room and ends.
    if (!NT_SUCCESS(status)) std::memset(serialNumber_, 0, sizeof serialNumber_);
    serialNumber_[kSerialNumberCharacters - 1] = 0;
}

NTSTATUS USBDevice::getConfigurationDescriptor() {
    // Cleared first so any failure below leaves no stale descriptor behind.
    configMemory_ = nullptr;
    configDescriptor_ = nullptr;
    configLength_ = 0;

    USHORT length = 0;
    // A size query with no buffer is expected to answer STATUS_BUFFER_TOO_SMALL and set length;
    // any other answer ends the read.
    NTSTATUS status = WdfUsbTargetDeviceRetrieveConfigDescriptor(usbDevice_, nullptr, &length);
    if (status != STATUS_BUFFER_TOO_SMALL) {
        HV_DEBUG_PRINT(
            "USBDevice::getConfigurationDescriptor: UsbTargetDeviceRetrieveConfigDescriptor() failed with "
            "status %X (%s)!\n",
            status, getStatusName(status));
        // Success on an empty buffer is not a usable answer, so it is turned into a failure rather
        // than passed on as success with no descriptor.
        return NT_SUCCESS(status) ? STATUS_DEVICE_DATA_ERROR : status;
    }

    WDFMEMORY memory;
    PVOID buffer;
    status = createDriverMemory(usbDevice_, length, &memory, &buffer);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("USBDevice::getConfigurationDescriptor: MemoryCreate() failed with status %X (%s)!\n",
                       status, getStatusName(status));
        return status;
    }
    // The second call fills the buffer and may rewrite length to the bytes actually copied.
    status = WdfUsbTargetDeviceRetrieveConfigDescriptor(usbDevice_, buffer, &length);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBDevice::getConfigurationDescriptor: UsbTargetDeviceRetrieveConfigDescriptor() failed with "
            "status %X (%s)!\n",
            status, getStatusName(status));
        // The memory was never stored, so it is deleted here.
        WdfObjectDelete(memory);
        return status;
    }
    // The three fields are assigned together and only on success, so they are either all set or
    // all cleared.
    configMemory_ = memory;
    configDescriptor_ = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(buffer);
    configLength_ = length;
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::releaseHardware(WDFCMRESLIST resourcesTranslated) {
    if (usbDevice_) {
        // Sent I/O is cancelled before deconfiguring, so no transfer is still pending on pipes
        // that the deconfiguration removes.
        WdfIoTargetStop(WdfUsbTargetDeviceGetIoTarget(usbDevice_), WdfIoTargetCancelSentIo);
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
        // The deconfiguration result is ignored; the target is dropped either way.
        WdfUsbTargetDeviceSelectConfig(usbDevice_, WDF_NO_OBJECT_ATTRIBUTES, &params);
        usbDevice_ = nullptr;
    }
    // The descriptor memory goes with the USB target device it belongs to.
    configMemory_ = nullptr;
    configDescriptor_ = nullptr;
    configLength_ = 0;
    // The base class is released last, the reverse of prepareHardware.
    return Device::releaseHardware(resourcesTranslated);
}

// ---- Descriptors, interfaces and pipes ------------------------------------------------------------

PUSB_COMMON_DESCRIPTOR USBDevice::getNextDescriptor(PUSB_COMMON_DESCRIPTOR descriptor, ULONG& remaining) {
    // remaining counts the bytes from descriptor to the end of the block; on return it counts from
    // the returned descriptor.
    if (!descriptor) return nullptr;
    // The current descriptor must fit in what remains; here remaining is left unchanged.
    if (remaining < sizeof(USB_COMMON_DESCRIPTOR) || remaining < descriptor->bLength) {
        HV_DEBUG_PRINT(
            "USBDevice::getNextDescriptor: invalid descriptor size: pStart->bLength = %d, uRemainingSize = "
            "%d\n",
            remaining ? descriptor->bLength : 0, static_cast<int>(remaining));
        return nullptr;
    }
    // A descriptor shorter than its own header cannot be stepped over.
    if (descriptor->bLength < sizeof(USB_COMMON_DESCRIPTOR)) {
        remaining = 0;
        return nullptr;
    }
    // Example: remaining 34 with a 9-byte descriptor leaves 25, and the next header is read 9
    // bytes on; remaining 9 with bLength 9 leaves 0, so this was the last one and null is
    // returned.
    remaining -= descriptor->bLength;
    if (remaining == 0) return nullptr;

    auto* next =
        reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(reinterpret_cast<UCHAR*>(descriptor) + descriptor->bLength);
    // Its header must lie within the bytes before its length is read, and it must fit in them.
    if (remaining < sizeof(USB_COMMON_DESCRIPTOR) || next->bLength > remaining) {
        HV_DEBUG_PRINT(
            "USBDevice::getNextDescriptor: invalid descriptor size: pNext->bLength = %d, uRemainingSize = "
            "%d\n",
            remaining < sizeof(USB_COMMON_DESCRIPTOR) ? 0 : next->bLength, static_cast<int>(remaining));
        remaining = 0;
        return nullptr;
    }
    // A next descriptor of length 0 or 1 could never be stepped past; zeroing remaining makes any
    // further call with the same count stop at once.
    if (next->bLength < sizeof(USB_COMMON_DESCRIPTOR)) {
        remaining = 0;
        return nullptr;
    }
    return next;
}

WDFUSBPIPE USBDevice::findPipe(WDFUSBINTERFACE usbInterface, UCHAR endpointAddress, ULONG pipeType) {
    WDF_USB_PIPE_TYPE wanted;
    // The driver's own pipe-type codes are mapped to WDF types; an unknown code returns null
    // before the interface is touched.
    switch (pipeType) {
        case PipeTypeBulk:
            wanted = WdfUsbPipeTypeBulk;
            break;
        case PipeTypeIsochronous:
            wanted = WdfUsbPipeTypeIsochronous;
            break;
        case PipeTypeControl:
            wanted = WdfUsbPipeTypeControl;
            break;
        case PipeTypeInterrupt:
            wanted = WdfUsbPipeTypeInterrupt;
            break;
        default:
            return nullptr;
    }
    if (!usbInterface) return nullptr;
    // Only the pipes of the interface's currently selected setting are searched.
    const UCHAR count = WdfUsbInterfaceGetNumConfiguredPipes(usbInterface);
    for (UCHAR index = 0; index < count; ++index) {
        WDF_USB_PIPE_INFORMATION information;
        WDF_USB_PIPE_INFORMATION_INIT(&information);
        WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(usbInterface, index, &information);
        // The first pipe matching both address and type is returned; the address includes its
        // direction bit, so 0x81 and 0x01 are different endpoints.
        if (pipe && information.EndpointAddress == endpointAddress && information.PipeType == wanted)
            return pipe;
    }
    return nullptr;
}

NTSTATUS USBDevice::selectAlternateSetting(WDFUSBINTERFACE usbInterface, UCHAR settingIndex) {
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, settingIndex);
    // The failure is logged and returned unchanged.
    NTSTATUS status = WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBDevice::selectAlternateSetting: UsbInterfaceSelectSetting() failed with status %X (%s)!\n",
            status, getStatusName(status));
    }
    return status;
}

NTSTATUS USBDevice::preparePipeAsContinuousReader(WDFUSBPIPE pipe) {
    WDF_USB_PIPE_INFORMATION information;
    WDF_USB_PIPE_INFORMATION_INIT(&information);
    WdfUsbTargetPipeGetInformation(pipe, &information);

    WDF_USB_CONTINUOUS_READER_CONFIG config;
    // Each read is sized to the pipe's maximum packet, and this object is the context that
    // DispatchReadComplete casts back.
    WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, DispatchReadComplete, this, information.MaximumPacketSize);
    // Only one read is pending at a time.
    config.NumPendingReads = 1;
    NTSTATUS status = WdfUsbTargetPipeConfigContinuousReader(pipe, &config);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBDevice::preparePipeAsContinuousReader: UsbTargetPipeConfigContinuousReader() failed with "
            "status %X (%s)!\n",
            status, getStatusName(status));
    }
    return status;
}

void USBDevice::DispatchReadComplete(WDFUSBPIPE pipe, WDFMEMORY buffer, size_t numBytesTransferred,
                                     WDFCONTEXT context) {
    // The timestamp is taken on entry, before dispatch, and handed on in performance-counter
    // ticks.
    LARGE_INTEGER now = KeQueryPerformanceCounter(nullptr);
    // onContinuousReaderData in this class ignores the data.
    static_cast<USBDevice*>(context)->onContinuousReaderData(pipe, buffer, numBytesTransferred, now.QuadPart);
}

NTSTATUS USBDevice::startPipe(WDFUSBPIPE pipe) {
    NTSTATUS status = WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(pipe));
    // Any success code is reported as plain STATUS_SUCCESS.
    return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

void USBDevice::stopPipe(WDFUSBPIPE pipe) {
    // Cancelling sent I/O also ends the reads of a continuous reader on this pipe.
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
}

NTSTATUS USBDevice::writePipeAsync(WDFUSBPIPE pipe, const void* data, ULONG length,
                                   PFN_WDF_REQUEST_COMPLETION_ROUTINE completion, WDFCONTEXT context) {
    // Empty or null data is rejected before any object is created.
    if (!data || length == 0) return STATUS_INVALID_PARAMETER;

    WDFREQUEST request;
    NTSTATUS status = WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, nullptr, &request);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("USBDevice::writePipeAsync: ::WdfRequestCreate() failed with status %X (%s)!\n",
                       status, getStatusName(status));
        return status;
    }
    WDFMEMORY memory;
    PVOID buffer;
    status = createDriverMemory(request, length, &memory, &buffer);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("USBDevice::writePipeAsync: ::WdfMemoryCreate() failed with status %X (%s)!\n", status,
                       getStatusName(status));
        WdfObjectDelete(request);
        return status;
    }
    // The data is copied, so the caller's buffer may be reused as soon as this returns.
    std::memcpy(buffer, data, length);
    status = WdfUsbTargetPipeFormatRequestForWrite(pipe, request, memory, nullptr);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBDevice::writePipeAsync: ::WdfUsbTargetPipeFormatRequestForWrite() failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
        WdfObjectDelete(request);
        return status;
    }
    // Without a caller routine the request is just deleted on completion; a caller-supplied
    // routine replaces that deletion.
    WdfRequestSetCompletionRoutine(request, completion ? completion : DispatchRequestDelete, context);
    // When the send is refused, no completion routine runs, so the request's status is read and
    // the request deleted here.
    if (WdfRequestSend(request, WdfUsbTargetPipeGetIoTarget(pipe), WDF_NO_SEND_OPTIONS))
        return STATUS_SUCCESS;
    status = WdfRequestGetStatus(request);
    WdfObjectDelete(request);
    return status;
}

void USBDevice::DispatchRequestDelete(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS,
                                      WDFCONTEXT) {
    WdfObjectDelete(request);
}

// ---- Synchronous requests ---------------------------------------------------------------------------

NTSTATUS USBDevice::getDescriptor(const DescriptorRequest& request, PVOID buffer, ULONG length,
                                  ULONG* bytesReceived) {
    // Cleared first so that every failure reports 0 bytes.
    if (bytesReceived) *bytesReceived = 0;
    USHORT function;
    switch (request.recipient) {
        case kRecipientDevice:
            function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
            break;
        case kRecipientInterface:
            function = URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE;
            break;
        case kRecipientEndpoint:
            function = URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
            break;
        default:
            // Recipients other than device, interface and endpoint have no descriptor URB
            // function.
            return STATUS_INVALID_PARAMETER;
    }
    URB urb;
    std::memset(&urb, 0, sizeof urb);
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = sizeof d;
    d.Hdr.Function = function;
    d.TransferBuffer = buffer;
    d.TransferBufferLength = length;
    d.DescriptorType = request.descriptorType;
    d.Index = request.index;
    d.LanguageId = request.languageId;

    NTSTATUS status = sendControlUrb(usbDevice_, urb);
    // The bus driver rewrites TransferBufferLength with the bytes actually received.
    if (NT_SUCCESS(status) && bytesReceived) *bytesReceived = d.TransferBufferLength;
    return status;
}

NTSTATUS USBDevice::sendControlRequest(const ControlTransferRequest& request, PVOID buffer,
                                       ULONG* bytesMoved) {
    if (bytesMoved) *bytesMoved = 0;
    static constexpr USHORT kClassFunctions[] = {URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE,
                                                 URB_FUNCTION_CLASS_ENDPOINT, URB_FUNCTION_CLASS_OTHER};
    static constexpr USHORT kVendorFunctions[] = {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE,
                                                  URB_FUNCTION_VENDOR_ENDPOINT, URB_FUNCTION_VENDOR_OTHER};
    // The recipient indexes both four-entry tables (device, interface, endpoint, other), so
    // anything past other is rejected before indexing.
    if (request.recipient > kRecipientOther) return STATUS_INVALID_PARAMETER;
    USHORT function;
    // Example: a class request to an interface selects URB_FUNCTION_CLASS_INTERFACE; any kind
    // other than class or vendor fails.
    if (request.kind == kControlTransferClass)
        function = kClassFunctions[request.recipient];
    else if (request.kind == kControlTransferVendor)
        function = kVendorFunctions[request.recipient];
    else
        return STATUS_INVALID_PARAMETER;

    URB urb;
    std::memset(&urb, 0, sizeof urb);
    auto& c = urb.UrbControlVendorClassRequest;
    c.Hdr.Length = sizeof c;
    c.Hdr.Function = function;
    // A short transfer is accepted, so a device answering fewer than wLength bytes still succeeds;
    // without the IN flag the data goes to the device.
    c.TransferFlags = USBD_SHORT_TRANSFER_OK | (request.directionIn ? USBD_TRANSFER_DIRECTION_IN : 0);
    // A zero-length request carries no buffer even when one is given.
    c.TransferBuffer = request.wLength ? buffer : nullptr;
    c.TransferBufferLength = request.wLength;
    c.Request = request.bRequest;
    c.Value = request.wValue;
    c.Index = request.wIndex;

    NTSTATUS status = sendControlUrb(usbDevice_, urb);
    if (NT_SUCCESS(status) && bytesMoved) *bytesMoved = c.TransferBufferLength;
    return status;
}

// ---- Control codes ----------------------------------------------------------------------------------

void USBDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                size_t inputBufferLength, ULONG ioControlCode) {
    // The generic USB codes and the DPC-latency codes of the layer below.
    if (controlCodeDeviceType(ioControlCode) == kHvUsbDeviceType &&
        !requestLengthsFit(request, ioControlCode, outputBufferLength, inputBufferLength))
        return;
    // Codes of other device types reach this switch without the length check, and those not listed
    // here go to Device.
    switch (ioControlCode) {
        case IOCTL_HVUSB_GET_DESCRIPTOR:
            return ioctlGetDescriptor(request, outputBufferLength, inputBufferLength);
        case IOCTL_HVUSB_CONTROL_TRANSFER:
            return ioctlControlTransfer(request, outputBufferLength, inputBufferLength);
        case IOCTL_HVUSB_GET_DRIVER_VERSION:
            return ioctlGetDriverVersion(request);
        case IOCTL_HVUSB_GET_DFU_MODE:
            return ioctlGetDfuMode(request);
        default:
            return Device::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength,
                                           ioControlCode);
    }
}

void USBDevice::fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) {
    // Only the device interface itself opens; a name beyond it names nothing of this device.
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    // A null or empty name opens the device; for example a name of "\x" fails with
    // STATUS_INVALID_DEVICE_REQUEST.
    const bool beyondDevice = name && name->Length != 0;
    WdfRequestComplete(request, beyondDevice ? STATUS_INVALID_DEVICE_REQUEST : STATUS_SUCCESS);
}

// Data from continuous readers is dropped here.
void USBDevice::onContinuousReaderData(WDFUSBPIPE, WDFMEMORY, size_t, LONGLONG) {}

void USBDevice::ioctlGetDescriptor(WDFREQUEST request, size_t, size_t) {
    PVOID output;
    size_t outputLength;
    // No minimum is asked of the output buffer; the descriptor is truncated to whatever length it
    // has.
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 0, &output, &outputLength);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    PVOID input;
    status = WdfRequestRetrieveInputBuffer(request, sizeof(DescriptorRequest), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    // Input and output share one buffer: the record is read before anything is written.
    DescriptorRequest descriptorRequest;
    std::memcpy(&descriptorRequest, input, sizeof descriptorRequest);
    // Recipient "other" has no descriptor URB function, so only device, interface and endpoint
    // pass.
    if (descriptorRequest.recipient > kRecipientEndpoint)
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);

    // The device descriptor is served from the copy made in prepareHardware, with no bus traffic
    // and even without a target; an 8-byte output buffer gets its first 8 bytes.
    if (descriptorRequest.recipient == kRecipientDevice &&
        descriptorRequest.descriptorType == USB_DEVICE_DESCRIPTOR_TYPE) {
        const size_t length =
            outputLength < sizeof deviceDescriptor_ ? outputLength : sizeof deviceDescriptor_;
        std::memcpy(output, &deviceDescriptor_, length);
        return WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, length);
    }
    if (!usbDevice_) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    ULONG received = 0;
    // The device fills the caller's output buffer directly; the reported count is the bytes it
    // returned.
    status = getDescriptor(descriptorRequest, output, static_cast<ULONG>(outputLength), &received);
    WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? received : 0);
}

void USBDevice::ioctlControlTransfer(WDFREQUEST request, size_t outputBufferLength,
                                     size_t inputBufferLength) {
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ControlTransferRequest), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    ControlTransferRequest header;
    std::memcpy(&header, input, sizeof header);

    PVOID data = nullptr;
    if (header.directionIn == 0) {
        // The data follows the header at the length it states: beyond what the code's rule can say.
        if (inputBufferLength < sizeof header + header.wLength)
            return WdfRequestComplete(request, STATUS_INVALID_BUFFER_SIZE);
        data = static_cast<UCHAR*>(input) + sizeof header;
    } else if (header.wLength != 0) {
        // For an IN transfer the output buffer must hold the wLength bytes the device may return.
        status = WdfRequestRetrieveOutputBuffer(request, header.wLength, &data, nullptr);
        if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    }
    // The kind and recipient are checked only after the buffers, so a bad buffer is reported
    // before a bad header.
    if ((header.kind != kControlTransferClass && header.kind != kControlTransferVendor) ||
        header.recipient > kRecipientOther)
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    if (!usbDevice_) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);

    ULONG moved = 0;
    status = sendControlRequest(header, data, &moved);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    // The count is clipped to the output length: an OUT transfer of 16 bytes with no output buffer
    // reports 0.
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS,
                                      moved < outputBufferLength ? moved : outputBufferLength);
}

void USBDevice::ioctlGetDriverVersion(WDFREQUEST request) {
    // The reply is a fixed record that does not depend on the device.
    completeWithRecord(request, kDriverVersionReply);
}

void USBDevice::ioctlGetDfuMode(WDFREQUEST request) {
    // The flag is read once into a local before the request is completed.
    const ULONG flag = dfuModeFlag_;
    completeWithRecord(request, flag);
}
