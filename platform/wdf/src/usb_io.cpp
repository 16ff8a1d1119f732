// USB operations of requests: turning a formatted request into a transfer on the bus, cancelling
// it, and completing the request with what the bus reported.
#include <wdf/internal/fx_usb.h>

#include <algorithm>

namespace hv::wdf {

// Any success-class USBD status maps to STATUS_SUCCESS. The listed failures map to matching
// NTSTATUS codes, and every other failure maps to STATUS_UNSUCCESSFUL.
NTSTATUS ntStatusFromUsbd(USBD_STATUS status) {
    if (USBD_SUCCESS(status)) return STATUS_SUCCESS;
    switch (status) {
        case USBD_STATUS_CANCELED:
            return STATUS_CANCELLED;
        case USBD_STATUS_DEVICE_GONE:
            return STATUS_DEVICE_NOT_CONNECTED;
        case USBD_STATUS_TIMEOUT:
            return STATUS_IO_TIMEOUT;
        case USBD_STATUS_INVALID_PARAMETER:
        case USBD_STATUS_INVALID_URB_FUNCTION:
        case USBD_STATUS_INVALID_PIPE_HANDLE:
            return STATUS_INVALID_PARAMETER;
        case USBD_STATUS_ERROR_BUSY:
            return STATUS_DEVICE_BUSY;
        case USBD_STATUS_NOT_SUPPORTED:
            return STATUS_NOT_SUPPORTED;
        case USBD_STATUS_INSUFFICIENT_RESOURCES:
        case USBD_STATUS_NO_BANDWIDTH:
            return STATUS_INSUFFICIENT_RESOURCES;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

// Builds a view of a framework memory object, holding an ObjectRef so that the memory outlives the
// transfer. A null memory gives an empty buffer unless offsets were given. A BufferLength of 0
// means the rest of the memory after the offset. For example, with size 100 and offset 40, length
// 0 gives 60 bytes, and length 70 is refused. Lengths above 32 bits are also refused.
NTSTATUS usbBufferFromMemory(WDFMEMORY memory, PWDFMEMORY_OFFSET offsets, UsbBuffer* out,
                             const char* caller) {
    *out = UsbBuffer{};
    if (!memory) return offsets ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
    auto* object = fromHandle<FxMemory>(memory, ObjectType::Memory, caller);
    std::size_t size = object->size();
    std::size_t offset = offsets ? offsets->BufferOffset : 0;
    if (offset > size) return STATUS_INVALID_PARAMETER;
    std::size_t length = offsets && offsets->BufferLength ? offsets->BufferLength : size - offset;
    if (length > size - offset || length > 0xFFFFFFFFu) return STATUS_INVALID_PARAMETER;
    out->memory = ObjectRef(object);
    out->handle = memory;
    out->data = static_cast<std::uint8_t*>(object->buffer()) + offset;
    out->length = static_cast<std::uint32_t>(length);
    out->offset = offset;
    return STATUS_SUCCESS;
}

// A null descriptor gives an empty buffer. A plain buffer may be null only when its length is 0.
// An MDL must cover BufferLength and is mapped to a system address. A handle descriptor is
// resolved through usbBufferFromMemory.
NTSTATUS usbBufferFromDescriptor(PWDF_MEMORY_DESCRIPTOR descriptor, UsbBuffer* out, const char* caller) {
    *out = UsbBuffer{};
    if (!descriptor) return STATUS_SUCCESS;
    switch (descriptor->Type) {
        case WdfMemoryDescriptorTypeBuffer:
            if (!descriptor->u.BufferType.Buffer && descriptor->u.BufferType.Length)
                return STATUS_INVALID_PARAMETER;
            out->data = static_cast<std::uint8_t*>(descriptor->u.BufferType.Buffer);
            out->length = descriptor->u.BufferType.Length;
            return STATUS_SUCCESS;
        case WdfMemoryDescriptorTypeMdl: {
            PMDL mdl = descriptor->u.MdlType.Mdl;
            if (!mdl || descriptor->u.MdlType.BufferLength > MmGetMdlByteCount(mdl))
                return STATUS_INVALID_PARAMETER;
            out->data = static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
            if (!out->data) return STATUS_INSUFFICIENT_RESOURCES;
            out->length = descriptor->u.MdlType.BufferLength;
            return STATUS_SUCCESS;
        }
        case WdfMemoryDescriptorTypeHandle:
            return usbBufferFromMemory(descriptor->u.HandleType.Memory, descriptor->u.HandleType.Offsets, out,
                                       caller);
        default:
            return STATUS_INVALID_PARAMETER;
    }
}

// ---- UsbIo
// ----------------------------------------------------------------------------------------------------

namespace {

// The data of a URB's transfer: its buffer or its MDL's system address.
bool urbData(PVOID buffer, PMDL mdl, ULONG length, std::uint8_t** data) {
    *data = nullptr;
    // A zero-length transfer needs no data and succeeds with a null pointer.
    if (length == 0) return true;
    if (mdl) {
        // An MDL shorter than the stated length is refused before it is mapped.
        if (MmGetMdlByteCount(mdl) < length) return false;
        *data = static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    } else {
        *data = static_cast<std::uint8_t*>(buffer);
    }
    return *data != nullptr;
}

// Gives the smallest header Length accepted for each function. For isochronous transfers the
// struct's one built-in packet descriptor is subtracted, and the real packet count is checked in
// prepareIsoOrBulk. Functions not listed, including unknown ones, get the vendor/class size and
// are refused later.
std::size_t urbSizeFor(USHORT function) {
    switch (function) {
        case URB_FUNCTION_ISOCH_TRANSFER:
            return sizeof(_URB_ISOCH_TRANSFER) - sizeof(USBD_ISO_PACKET_DESCRIPTOR);
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            return sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
        case URB_FUNCTION_CONTROL_TRANSFER:
            return sizeof(_URB_CONTROL_TRANSFER);
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
            return sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
        case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
            return sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
        default:
            return sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    }
}

// bmRequestType recipient and type of the vendor and class URB functions; false for others.
bool vendorOrClass(USHORT function, UCHAR* type) {
    // In bmRequestType, 0x20 sets the type bits to class and 0x40 to vendor. The recipient is OR'd
    // into the low bits, and the direction bit is added by the caller.
    switch (function) {
        case URB_FUNCTION_CLASS_DEVICE:
            *type = 0x20 | BMREQUEST_TO_DEVICE;
            return true;
        case URB_FUNCTION_CLASS_INTERFACE:
            *type = 0x20 | BMREQUEST_TO_INTERFACE;
            return true;
        case URB_FUNCTION_CLASS_ENDPOINT:
            *type = 0x20 | BMREQUEST_TO_ENDPOINT;
            return true;
        case URB_FUNCTION_CLASS_OTHER:
            *type = 0x20 | BMREQUEST_TO_OTHER;
            return true;
        case URB_FUNCTION_VENDOR_DEVICE:
            *type = 0x40 | BMREQUEST_TO_DEVICE;
            return true;
        case URB_FUNCTION_VENDOR_INTERFACE:
            *type = 0x40 | BMREQUEST_TO_INTERFACE;
            return true;
        case URB_FUNCTION_VENDOR_ENDPOINT:
            *type = 0x40 | BMREQUEST_TO_ENDPOINT;
            return true;
        case URB_FUNCTION_VENDOR_OTHER:
            *type = 0x40 | BMREQUEST_TO_OTHER;
            return true;
        default:
            return false;
    }
}

}  // namespace

UsbIo::UsbIo(Kind k, FxUsbTarget* t) : kind(k), target(t) {
    // No state in the callback itself: the transfer may go while it runs (see transferDone).
    transfer.onComplete = [](usb::Transfer& done) { static_cast<UsbIo*>(done.context)->transferDone(); };
    // The context is a raw pointer, so the UsbIo must stay alive until the transfer completes. The
    // request's UsbOperation holds it through a shared_ptr for that time.
    transfer.context = this;
}

NTSTATUS UsbIo::prepare(USBD_STATUS* usbd) {
    // The per-send fields are cleared each time, so sending the same formatted request again
    // starts without the previous iso packets, setup or immediate answer.
    answeredAtOnce_ = false;
    transfer.packets = nullptr;
    transfer.packetCount = 0;
    transfer.asap = false;
    transfer.startFrame = 0;
    transfer.setup = {};
    switch (kind) {
        case Kind::ControlTransfer:
            transfer.endpoint = 0;
            transfer.setup = setup;
            transfer.buffer = buffer.data;
            transfer.length = buffer.length;
            return STATUS_SUCCESS;
        case Kind::PipeRead:
        case Kind::PipeWrite:
            // For pipe reads and writes, the endpoint address comes from the pipe that is the
            // target.
            transfer.endpoint = static_cast<FxUsbPipe*>(target)->endpoint().address;
            transfer.buffer = buffer.data;
            transfer.length = buffer.length;
            return STATUS_SUCCESS;
        case Kind::DeviceUrb:
        case Kind::PipeUrb:
            return prepareUrb(usbd);
    }
    return STATUS_INVALID_PARAMETER;
}

// Checks the URB before anything is read from it. The header's Length must lie within the memory
// the URB came in (urbRoom) and be at least the size its function needs. refuse records the USBD
// status, for the URB's own status field, and returns the matching NTSTATUS.
NTSTATUS UsbIo::prepareUrb(USBD_STATUS* usbd) {
    auto refuse = [&](USBD_STATUS status) {
        *usbd = status;
        return ntStatusFromUsbd(status);
    };
    const _URB_HEADER& header = urb->UrbHeader;
    if (header.Length > urbRoom || header.Length < urbSizeFor(header.Function))
        return refuse(USBD_STATUS_INVALID_PARAMETER);
    USHORT function = header.Function;

    if (function == URB_FUNCTION_ISOCH_TRANSFER || function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        // The isochronous layout is read through the bulk one, relying on the pipe handle sharing
        // its position. A pipe URB must name that pipe's own handle, while a device URB may name
        // any configured pipe of the device.
        USBD_PIPE_HANDLE handle = urb->UrbBulkOrInterruptTransfer.PipeHandle;
        usb::EndpointInfo endpoint;
        if (kind == Kind::PipeUrb) {
            auto* pipe = static_cast<FxUsbPipe*>(target);
            if (handle != pipe->pipeHandle()) return refuse(USBD_STATUS_INVALID_PIPE_HANDLE);
            endpoint = pipe->endpoint();
        } else if (!target->usbDevice()->endpointOfPipeHandle(handle, &endpoint)) {
            return refuse(USBD_STATUS_INVALID_PIPE_HANDLE);
        }
        bool iso = function == URB_FUNCTION_ISOCH_TRANSFER;
        // The function must match the endpoint type. An iso URB on a bulk endpoint is refused, and
        // so is a bulk URB on an iso endpoint. The bulk/interrupt function is accepted on any
        // non-isochronous endpoint.
        if (iso != (endpoint.type == usb::EndpointType::Isochronous))
            return refuse(USBD_STATUS_INVALID_PARAMETER);
        return prepareIsoOrBulk(endpoint.address, usbd);
    }
    // A pipe target accepts only the data-transfer functions, and control requests must come
    // through the device.
    if (kind == Kind::PipeUrb) return refuse(USBD_STATUS_INVALID_URB_FUNCTION);

    transfer.endpoint = 0;
    // The frame number is answered at once without a bus transfer. answeredAtOnce_ makes submit
    // complete the request straight away.
    if (function == URB_FUNCTION_GET_CURRENT_FRAME_NUMBER) {
        urb->UrbGetCurrentFrameNumber.FrameNumber = target->busDevice()->bus().currentFrame();
        answeredAtOnce_ = true;
        return STATUS_SUCCESS;
    }
    // The control requests: all three layouts keep their transfer fields in the same places.
    const auto& common = urb->UrbControlTransfer;
    std::uint8_t* data;
    // The cap matches the 16-bit wLength of the setup packet that will carry this length.
    if (common.TransferBufferLength > 0xFFFF ||
        !urbData(common.TransferBuffer, common.TransferBufferMDL, common.TransferBufferLength, &data))
        return refuse(USBD_STATUS_INVALID_PARAMETER);
    USHORT length = static_cast<USHORT>(common.TransferBufferLength);
    UCHAR type = 0;
    if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
        function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ||
        function == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT) {
        const auto& d = urb->UrbControlDescriptorRequest;
        UCHAR recipient = function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE      ? BMREQUEST_TO_DEVICE
                          : function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ? BMREQUEST_TO_INTERFACE
                                                                                   : BMREQUEST_TO_ENDPOINT;
        // 0x80 marks a device-to-host standard request. wValue puts the descriptor type in the
        // high byte and the index in the low byte, so type 2 with index 0 gives 0x0200.
        transfer.setup = {static_cast<UCHAR>(0x80 | recipient), USB_REQUEST_GET_DESCRIPTOR,
                          static_cast<USHORT>(d.DescriptorType << 8 | d.Index), d.LanguageId, length};
    } else if (vendorOrClass(function, &type)) {
        const auto& v = urb->UrbControlVendorClassRequest;
        // The data direction comes from the URB's transfer flags, not from the function code.
        if (v.TransferFlags & USBD_TRANSFER_DIRECTION_IN) type |= 0x80;
        transfer.setup = {type, v.Request, v.Value, v.Index, length};
    } else if (function == URB_FUNCTION_CONTROL_TRANSFER) {
        std::memcpy(&transfer.setup, urb->UrbControlTransfer.SetupPacket, sizeof transfer.setup);
        // The caller's wLength is overridden with the buffer length, so the setup packet and the
        // data stage always agree.
        transfer.setup.wLength = length;
    } else {
        return refuse(USBD_STATUS_INVALID_URB_FUNCTION);
    }
    transfer.buffer = data;
    transfer.length = length;
    return STATUS_SUCCESS;
}

// Points the transfer at the URB's data for the given endpoint. For isochronous URBs it also takes
// the packet list and the start-frame choice from the URB.
NTSTATUS UsbIo::prepareIsoOrBulk(std::uint8_t endpoint, USBD_STATUS* usbd) {
    auto refuse = [&](USBD_STATUS status) {
        *usbd = status;
        return ntStatusFromUsbd(status);
    };
    const auto& common = urb->UrbBulkOrInterruptTransfer;
    std::uint8_t* data;
    if (!urbData(common.TransferBuffer, common.TransferBufferMDL, common.TransferBufferLength, &data))
        return refuse(USBD_STATUS_INVALID_PARAMETER);
    transfer.endpoint = endpoint;
    transfer.buffer = data;
    transfer.length = common.TransferBufferLength;
    if (urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER) {
        auto& iso = urb->UrbIsochronousTransfer;
        // The packet descriptors must lie within the URB the caller described.
        std::size_t needed = offsetof(_URB_ISOCH_TRANSFER, IsoPacket) +
                             std::size_t(iso.NumberOfPackets) * sizeof(USBD_ISO_PACKET_DESCRIPTOR);
        // For example, 8 packets need the offset of IsoPacket plus 8 packet descriptors to fit
        // within Hdr.Length. A URB with no packets is refused.
        if (iso.NumberOfPackets == 0 || needed > iso.Hdr.Length) return refuse(USBD_STATUS_INVALID_PARAMETER);
        transfer.packets = iso.IsoPacket;
        transfer.packetCount = iso.NumberOfPackets;
        transfer.asap = (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0;
        transfer.startFrame = iso.StartFrame;
    }
    return STATUS_SUCCESS;
}

// Fills the completion parameters and returns the byte count for the request's information field.
// When carried is false the bus never ran the transfer, so the actual length is 0. For URB kinds
// the results are written back into the URB itself and the information stays 0.
ULONG_PTR UsbIo::recordResults(USBD_STATUS usbd, bool carried) {
    std::uint32_t actual = carried ? transfer.actualLength : 0;
    usbParams = {};
    usbParams.UsbdStatus = usbd;
    ULONG_PTR information = 0;
    switch (kind) {
        case Kind::ControlTransfer:
            usbParams.Type = WdfUsbRequestTypeDeviceControlTransfer;
            usbParams.Parameters.DeviceControlTransfer.Buffer = buffer.handle;
            std::memcpy(&usbParams.Parameters.DeviceControlTransfer.SetupPacket, &setup, sizeof setup);
            usbParams.Parameters.DeviceControlTransfer.Length = actual;
            information = actual;
            break;
        case Kind::PipeRead:
        case Kind::PipeWrite: {
            usbParams.Type = kind == Kind::PipeRead ? WdfUsbRequestTypePipeRead : WdfUsbRequestTypePipeWrite;
            auto fill = [&](auto& p) {
                p.Buffer = buffer.handle;
                p.Length = actual;
                p.Offset = buffer.offset;
            };
            if (kind == Kind::PipeRead)
                fill(usbParams.Parameters.PipeRead);
            else
                fill(usbParams.Parameters.PipeWrite);
            information = actual;
            break;
        }
        case Kind::DeviceUrb:
        case Kind::PipeUrb: {
            usbParams.Type = kind == Kind::DeviceUrb ? WdfUsbRequestTypeDeviceUrb : WdfUsbRequestTypePipeUrb;
            if (kind == Kind::DeviceUrb)
                usbParams.Parameters.DeviceUrb.Buffer = buffer.handle;
            else
                usbParams.Parameters.PipeUrb.Buffer = buffer.handle;
            urb->UrbHeader.Status = usbd;
            USHORT function = urb->UrbHeader.Function;
            // An immediate answer has already written its result into the URB, so nothing else is
            // overwritten.
            if (answeredAtOnce_) break;
            if (function == URB_FUNCTION_ISOCH_TRANSFER) {
                auto& iso = urb->UrbIsochronousTransfer;
                iso.TransferBufferLength = actual;
                // A transfer that never reached the bus counts every packet as failed.
                iso.ErrorCount = carried ? transfer.errorCount : iso.NumberOfPackets;
                if (carried) iso.StartFrame = transfer.startFrame;
            } else if (function != URB_FUNCTION_GET_CURRENT_FRAME_NUMBER) {
                // Bulk, interrupt and the control layouts keep the length in the same place.
                urb->UrbBulkOrInterruptTransfer.TransferBufferLength = actual;
            }
            break;
        }
    }
    return information;
}

// Completes a request that was refused or answered before reaching the bus.
void UsbIo::finish(USBD_STATUS usbd, NTSTATUS status) {
    ULONG_PTR information = recordResults(usbd, false);
    target->complete(*this, status, information);
}

// Completes a request with the bus results, mapping the USBD status to NTSTATUS. It relies on the
// UsbIo being owned by a shared_ptr, which is why every UsbIo here is built with make_shared.
void UsbIo::transferDone() {
    // The completion routine may format the request anew, which drops the request's hold on us.
    std::shared_ptr<UsbIo> self = shared_from_this();
    USBD_STATUS usbd = transfer.status;
    ULONG_PTR information = recordResults(usbd, true);
    target->complete(*this, ntStatusFromUsbd(usbd), information);
}

void UsbOperation::fillCompletionParams(WDF_REQUEST_COMPLETION_PARAMS& params) {
    params.Type = WdfRequestTypeUsb;
    // The pointer refers into the UsbIo, so it is valid only while the operation still holds it.
    params.Parameters.Usb.Completion = &io->usbParams;
}

// ---- FxUsbTarget
// ------------------------------------------------------------------------------------------------

FxUsbTarget::FxUsbTarget(FxDevice* device, FxObject* parent, ObjectType type, UsbBusDevice* bus)
    : FxIoTarget(device, parent, type), bus_(bus) {}

// Runs each time a request formatted for this target is sent. A request whose operation belongs to
// another target, or is not a USB operation, is failed at once. Preparation runs before the lock
// is taken, and every outcome that does not reach the bus is completed through finish at the end.
void FxUsbTarget::submit(FxRequest* request) {
    auto* operation = dynamic_cast<UsbOperation*>(request->operation());
    if (!operation || operation->io->target != this) {
        completeSent(request, STATUS_INVALID_DEVICE_REQUEST, 0);
        return;
    }
    std::shared_ptr<UsbIo> io = operation->io;
    io->request = request;
    io->sendNumber = request->sendCount();
    USBD_STATUS usbd = USBD_STATUS_SUCCESS;
    NTSTATUS status = io->prepare(&usbd);
    {
        std::lock_guard guard(ioLock_);
        bool cancelled = false;
        // All early-cancel marks for this request are removed. Only a mark with this send's number
        // cancels it, so a cancel left over from an earlier send of the same request has no
        // effect.
        for (auto it = cancelledEarly_.begin(); it != cancelledEarly_.end();) {
            if (it->first != request) {
                ++it;
                continue;
            }
            cancelled = cancelled || it->second == io->sendNumber;
            it = cancelledEarly_.erase(it);
        }
        if (NT_SUCCESS(status) && cancelled) {
            status = STATUS_CANCELLED;
            usbd = USBD_STATUS_CANCELED;
        }
        if (NT_SUCCESS(status) && !io->answeredAtOnce()) {
            // Once the device is gone, the transfer is not given to the bus at all and fails as
            // DEVICE_GONE.
            if (!bus_->connected()) {
                status = STATUS_DEVICE_NOT_CONNECTED;
                usbd = USBD_STATUS_DEVICE_GONE;
            } else {
                // Submitted under the lock, so a cancel finds either the early mark or the transfer.
                inFlight_[request] = io;
                bus_->bus().submit(bus_->address(), io->transfer);
                return;
            }
        }
    }
    io->finish(usbd, status);
}

// If the transfer is in flight, it is cancelled on the bus after the lock is released. If the
// request has been sent but not yet submitted, a mark with its send number is left for submit to
// find. Otherwise nothing happens.
void FxUsbTarget::cancelOperation(FxRequest* request) {
    std::shared_ptr<UsbIo> io;
    {
        std::lock_guard guard(ioLock_);
        auto it = inFlight_.find(request);
        if (it != inFlight_.end())
            io = it->second;
        else if (request->state() == FxRequest::State::Sent)
            cancelledEarly_.insert({request, request->sendCount()});  // sent, not yet submitted
    }
    if (io) bus_->bus().cancel(io->transfer);
}

void FxUsbTarget::complete(UsbIo& io, NTSTATUS status, ULONG_PTR information) {
    // Once the request is completed a stop may return and the driver delete this target.
    ObjectRef keep(this);
    FxRequest* request = io.request;
    std::uint64_t sendNumber = io.sendNumber;
    {
        std::lock_guard guard(ioLock_);
        // The request is removed from inFlight_ before completion, so a cancel arriving later does
        // not cancel a transfer that has already finished.
        inFlight_.erase(request);
    }
    completeSent(request, status, information);
    // A cancel that raced with this completion may have left a mark for this send.
    std::lock_guard guard(ioLock_);
    cancelledEarly_.erase({request, sendNumber});
}

// Only requests the driver created can be formatted. The request's format is replaced with a
// UsbOperation that owns the io until it is formatted again or deleted.
NTSTATUS FxUsbTarget::format(WDFREQUEST handle, std::shared_ptr<UsbIo> io, const char* caller) {
    requireIrqlAtMost(DISPATCH_LEVEL, caller);
    FxRequest* request = fromHandle<FxRequest>(handle, ObjectType::Request, caller);
    if (request->origin() != FxRequest::Origin::Driver) return STATUS_INVALID_DEVICE_REQUEST;
    request->setFormat(this, std::make_unique<UsbOperation>(std::move(io)));
    return STATUS_SUCCESS;
}

// Resolves the data buffer, then lets makeIo build the kind-specific io around it and sends it
// synchronously. moved receives the transferred byte count, truncated to ULONG, and is 0 on any
// early failure.
NTSTATUS FxUsbTarget::sendDescribedSynchronously(
    WDFREQUEST request, const WDF_REQUEST_SEND_OPTIONS* options, PWDF_MEMORY_DESCRIPTOR descriptor,
    PULONG moved, const char* caller,
    const std::function<NTSTATUS(UsbBuffer, std::shared_ptr<UsbIo>*)>& makeIo) {
    requireIrqlAtMost(PASSIVE_LEVEL, caller);
    if (moved) *moved = 0;
    UsbBuffer buffer;
    NTSTATUS status = usbBufferFromDescriptor(descriptor, &buffer, caller);
    if (!NT_SUCCESS(status)) return status;
    std::shared_ptr<UsbIo> io;
    status = makeIo(std::move(buffer), &io);
    if (!NT_SUCCESS(status)) return status;
    ULONG_PTR information = 0;
    status = sendSynchronously(request, options, std::move(io), &information, caller);
    if (moved) *moved = static_cast<ULONG>(information);
    return status;
}

NTSTATUS FxUsbTarget::formatForUrb(WDFREQUEST request, UsbIo::Kind kind, WDFMEMORY urbMemory,
                                   PWDFMEMORY_OFFSET urbMemoryOffset, const char* caller) {
    if (!urbMemory) return STATUS_INVALID_PARAMETER;
    auto io = std::make_shared<UsbIo>(kind, this);
    NTSTATUS status = usbBufferFromMemory(urbMemory, urbMemoryOffset, &io->buffer, caller);
    if (!NT_SUCCESS(status)) return status;
    // The memory must hold at least a URB header. urbRoom then bounds the header's Length in
    // prepareUrb.
    if (io->buffer.length < sizeof(_URB_HEADER)) return STATUS_INVALID_PARAMETER;
    io->urb = reinterpret_cast<PURB>(io->buffer.data);
    io->urbRoom = io->buffer.length;
    return format(request, std::move(io), caller);
}

NTSTATUS FxUsbTarget::sendUrbSynchronously(WDFREQUEST request, const WDF_REQUEST_SEND_OPTIONS* options,
                                           UsbIo::Kind kind, PURB urb, const char* caller) {
    if (!urb) return STATUS_INVALID_PARAMETER;
    auto io = std::make_shared<UsbIo>(kind, this);
    io->urb = urb;
    // Here the room is the header's own Length, so prepareUrb checks only the minimum size for the
    // function.
    io->urbRoom = urb->UrbHeader.Length;
    return sendSynchronously(request, options, std::move(io), nullptr, caller);
}

// A null handle makes an internal request that is deleted once the send returns. The send is
// always synchronous, and only the timeout and ignore-target-state flags are taken from the
// caller's options. Options of the wrong size are refused before any request is created or
// formatted.
NTSTATUS FxUsbTarget::sendSynchronously(WDFREQUEST handle, const WDF_REQUEST_SEND_OPTIONS* options,
                                        std::shared_ptr<UsbIo> io, ULONG_PTR* information,
                                        const char* caller) {
    requireIrqlAtMost(PASSIVE_LEVEL, caller);
    if (information) *information = 0;
    if (options && options->Size != sizeof(WDF_REQUEST_SEND_OPTIONS)) return STATUS_INVALID_PARAMETER;
    FxRequest* request;
    bool internal = !handle;
    if (internal) {
        request = new FxRequest(this, this);
        request->registerObject();
    } else {
        request = fromHandle<FxRequest>(handle, ObjectType::Request, caller);
        if (request->origin() != FxRequest::Origin::Driver) return STATUS_INVALID_DEVICE_REQUEST;
    }
    request->setFormat(this, std::make_unique<UsbOperation>(std::move(io)));
    WDF_REQUEST_SEND_OPTIONS sync;
    WDF_REQUEST_SEND_OPTIONS_INIT(&sync, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
    if (options) {
        sync.Flags |=
            options->Flags & (WDF_REQUEST_SEND_OPTION_TIMEOUT | WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE);
        sync.Timeout = options->Timeout;
    }
    send(request, &sync);
    NTSTATUS status = request->status();
    if (information) *information = request->information();
    if (internal) request->deleteObject();
    return status;
}

}  // namespace hv::wdf
