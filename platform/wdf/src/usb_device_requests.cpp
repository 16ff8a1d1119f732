// Requests on the USB target device's default pipe: control transfers, URBs, string descriptors,
// and the bus's frame number.
#include <wdf/internal/fx_usb.h>

using namespace hv::wdf;

namespace {

// A string descriptor of the device: its characters; STATUS_BUFFER_OVERFLOW when `string` holds
// fewer than the string has (the first ones are copied).
NTSTATUS queryString(FxUsbDevice* device, WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS options,
                     PUSHORT string, PUSHORT numCharacters, UCHAR index, USHORT langId, const char* caller) {
    requireIrqlAtMost(PASSIVE_LEVEL, caller);
    if (!numCharacters) return STATUS_INVALID_PARAMETER;
    // 255 bytes is the most a one-byte bLength can describe, and the request asks for that much.
    std::uint8_t reply[255]{};
    auto io = std::make_shared<UsbIo>(UsbIo::Kind::ControlTransfer, device);
    io->setup = {0x80, USB_REQUEST_GET_DESCRIPTOR,
                 static_cast<USHORT>(USB_STRING_DESCRIPTOR_TYPE << 8 | index), langId, sizeof reply};
    io->buffer.data = reply;
    io->buffer.length = sizeof reply;
    ULONG_PTR received = 0;
    NTSTATUS status = device->sendSynchronously(request, options, std::move(io), &received, caller);
    if (!NT_SUCCESS(status)) return status;
    // What the device sent must be a string descriptor; its own length counts only as far as it came.
    if (received < 2 || reply[1] != USB_STRING_DESCRIPTOR_TYPE || reply[0] < 2)
        return STATUS_DEVICE_DATA_ERROR;
    // The smaller of the claimed and received lengths counts. bLength 10 with 8 bytes received
    // gives 8 bytes, which is 3 characters; an odd last byte is dropped.
    std::size_t bytes = std::min<std::size_t>(reply[0], received);
    auto characters = static_cast<USHORT>((bytes - 2) / 2);
    // A null string makes this a count query only.
    if (!string) {
        *numCharacters = characters;
        return STATUS_SUCCESS;
    }
    USHORT room = *numCharacters;
    // Copies at most room characters from little-endian pairs. *numCharacters always gets the full
    // count: with room 2 and 3 characters, 2 are copied and 3 is reported with
    // STATUS_BUFFER_OVERFLOW.
    for (USHORT i = 0; i < characters && i < room; ++i)
        string[i] = static_cast<USHORT>(reply[2 + 2 * i] | reply[3 + 2 * i] << 8);
    *numCharacters = characters;
    return characters > room ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

// Copies the caller's 8 setup bytes, then replaces wLength with the buffer's length. A buffer over
// 0xFFFF bytes is refused because wLength has 16 bits.
NTSTATUS controlIo(FxUsbDevice* device, PWDF_USB_CONTROL_SETUP_PACKET setupPacket, const UsbBuffer& buffer,
                   std::shared_ptr<UsbIo>* out) {
    if (!setupPacket || buffer.length > 0xFFFF) return STATUS_INVALID_PARAMETER;
    auto io = std::make_shared<UsbIo>(UsbIo::Kind::ControlTransfer, device);
    std::memcpy(&io->setup, setupPacket->Generic.Bytes, sizeof io->setup);
    io->setup.wLength = static_cast<USHORT>(buffer.length);  // the buffer decides the data stage
    io->buffer = buffer;
    *out = std::move(io);
    return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                       PWDF_REQUEST_SEND_OPTIONS requestOptions, PUSHORT string,
                                       PUSHORT numCharacters, UCHAR stringIndex, USHORT langId) {
    FxUsbDevice* device = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceQueryString");
    return queryString(device, request, requestOptions, string, numCharacters, stringIndex, langId,
                       "WdfUsbTargetDeviceQueryString");
}

// Queries twice: first for the count, then into a fresh buffer of that size (at least one USHORT,
// so an empty string still allocates). If the string grew between the calls, the second query
// returns STATUS_BUFFER_OVERFLOW, which fails NT_SUCCESS, so the memory is deleted.
NTSTATUS WdfUsbTargetDeviceAllocAndQueryString(WDFUSBDEVICE usbDevice,
                                               PWDF_OBJECT_ATTRIBUTES stringMemoryAttributes,
                                               WDFMEMORY* stringMemory, PUSHORT numCharacters,
                                               UCHAR stringIndex, USHORT langId) {
    constexpr const char* caller = "WdfUsbTargetDeviceAllocAndQueryString";
    FxUsbDevice* device = usbDeviceOf(usbDevice, caller);
    if (!stringMemory) return STATUS_INVALID_PARAMETER;
    *stringMemory = nullptr;
    USHORT characters = 0;
    NTSTATUS status =
        queryString(device, nullptr, nullptr, nullptr, &characters, stringIndex, langId, caller);
    if (!NT_SUCCESS(status)) return status;
    WDF_OBJECT_ATTRIBUTES attributes;
    if (stringMemoryAttributes)
        attributes = *stringMemoryAttributes;
    else
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    // Without a parent, the memory belongs to the USB device.
    if (!attributes.ParentObject) attributes.ParentObject = usbDevice;
    WDFMEMORY memory;
    PVOID buffer;
    status = WdfMemoryCreate(&attributes, NonPagedPoolNx, 0,
                             std::max<std::size_t>(characters, 1) * sizeof(USHORT), &memory, &buffer);
    if (!NT_SUCCESS(status)) return status;
    USHORT room = characters;
    status = queryString(device, nullptr, nullptr, static_cast<PUSHORT>(buffer), &room, stringIndex, langId,
                         caller);
    if (!NT_SUCCESS(status)) {
        WdfObjectDelete(memory);
        return status;
    }
    *stringMemory = memory;
    // Reports the smaller of the two counts, so a string that shrank between the queries reports
    // its new length.
    if (numCharacters) *numCharacters = std::min(room, characters);
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                            PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                                            PWDF_USB_CONTROL_SETUP_PACKET setupPacket,
                                                            PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
                                                            PULONG bytesTransferred) {
    constexpr const char* caller = "WdfUsbTargetDeviceSendControlTransferSynchronously";
    FxUsbDevice* device = usbDeviceOf(usbDevice, caller);
    // The memory descriptor is turned into a UsbBuffer by sendDescribedSynchronously, and
    // controlIo builds the transfer from it.
    return device->sendDescribedSynchronously(request, requestOptions, memoryDescriptor, bytesTransferred,
                                              caller, [&](UsbBuffer buffer, std::shared_ptr<UsbIo>* io) {
                                                  return controlIo(device, setupPacket, buffer, io);
                                              });
}

NTSTATUS WdfUsbTargetDeviceFormatRequestForControlTransfer(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                           PWDF_USB_CONTROL_SETUP_PACKET setupPacket,
                                                           WDFMEMORY transferMemory,
                                                           PWDFMEMORY_OFFSET transferOffset) {
    constexpr const char* caller = "WdfUsbTargetDeviceFormatRequestForControlTransfer";
    FxUsbDevice* device = usbDeviceOf(usbDevice, caller);
    UsbBuffer buffer;
    // The buffer comes from the memory and the optional offset. The request is only formatted
    // here, not sent.
    NTSTATUS status = usbBufferFromMemory(transferMemory, transferOffset, &buffer, caller);
    if (!NT_SUCCESS(status)) return status;
    std::shared_ptr<UsbIo> io;
    status = controlIo(device, setupPacket, buffer, &io);
    if (!NT_SUCCESS(status)) return status;
    return device->format(request, std::move(io), caller);
}

NTSTATUS WdfUsbTargetDeviceSendUrbSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                PWDF_REQUEST_SEND_OPTIONS requestOptions, PURB urb) {
    constexpr const char* caller = "WdfUsbTargetDeviceSendUrbSynchronously";
    return usbDeviceOf(usbDevice, caller)
        ->sendUrbSynchronously(request, requestOptions, UsbIo::Kind::DeviceUrb, urb, caller);
}

NTSTATUS WdfUsbTargetDeviceFormatRequestForUrb(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                               WDFMEMORY urbMemory, PWDFMEMORY_OFFSET urbMemoryOffset) {
    constexpr const char* caller = "WdfUsbTargetDeviceFormatRequestForUrb";
    return usbDeviceOf(usbDevice, caller)
        ->formatForUrb(request, UsbIo::Kind::DeviceUrb, urbMemory, urbMemoryOffset, caller);
}

NTSTATUS WdfUsbTargetDeviceRetrieveCurrentFrameNumber(WDFUSBDEVICE usbDevice, PULONG currentFrameNumber) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceRetrieveCurrentFrameNumber");
    FxUsbDevice* device = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceRetrieveCurrentFrameNumber");
    if (!currentFrameNumber) return STATUS_INVALID_PARAMETER;
    // A device the bus has dropped reports not-connected instead of a frame number.
    if (!device->busDevice()->connected()) return STATUS_DEVICE_NOT_CONNECTED;
    *currentFrameNumber = device->busDevice()->bus().currentFrame();
    return STATUS_SUCCESS;
}

}  // extern "C"
