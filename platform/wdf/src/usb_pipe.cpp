// USB pipes: their information, reads, writes and URBs, reset and abort, continuous readers.
#include <wdf/internal/usb_continuous_reader.h>

namespace hv::wdf {

namespace {
// What a pipe reports as the largest transfer it takes.
constexpr ULONG kMaximumTransferSize = 4 * 1024 * 1024;
}  // namespace

// Maps the four endpoint kinds one to one; a value outside them falls out of the switch and
// reports WdfUsbPipeTypeInvalid.
WDF_USB_PIPE_TYPE pipeTypeOf(usb::EndpointType type) {
    switch (type) {
        case hv::usb::EndpointType::Control:
            return WdfUsbPipeTypeControl;
        case hv::usb::EndpointType::Isochronous:
            return WdfUsbPipeTypeIsochronous;
        case hv::usb::EndpointType::Bulk:
            return WdfUsbPipeTypeBulk;
        case hv::usb::EndpointType::Interrupt:
            return WdfUsbPipeTypeInterrupt;
    }
    return WdfUsbPipeTypeInvalid;
}

// WDF_USB_PIPE_INFORMATION_INIT resets the record before filling it. MaximumPacketSize comes from
// bytesPerMicroframe, while the read length test in readWriteIo uses maxPacketSize.
// MaximumTransferSize is the same 4 MiB constant for every endpoint.
void pipeInformationOf(const usb::EndpointInfo& endpoint, UCHAR settingIndex,
                       WDF_USB_PIPE_INFORMATION* info) {
    WDF_USB_PIPE_INFORMATION_INIT(info);
    info->MaximumPacketSize = endpoint.bytesPerMicroframe;
    info->EndpointAddress = endpoint.address;
    info->Interval = endpoint.bInterval;
    info->SettingIndex = settingIndex;
    info->PipeType = pipeTypeOf(endpoint.type);
    info->MaximumTransferSize = kMaximumTransferSize;
}

// The target is built on the device and bus device of the interface's USB device; interface_ is
// kept so usbDevice() can reach that device later.
FxUsbPipe::FxUsbPipe(FxUsbInterface* usbInterface, const usb::EndpointInfo& endpoint, UCHAR settingIndex)
    : FxUsbTarget(usbInterface->usbDevice()->device(), usbInterface, ObjectType::UsbPipe,
                  usbInterface->usbDevice()->busDevice()),
      interface_(usbInterface),
      endpoint_(endpoint),
      settingIndex_(settingIndex) {}

FxUsbPipe::~FxUsbPipe() = default;

FxUsbDevice* FxUsbPipe::usbDevice() {
    return interface_->usbDevice();
}

void FxUsbPipe::information(WDF_USB_PIPE_INFORMATION* info) const {
    pipeInformationOf(endpoint_, settingIndex_, info);
}

// Tests the caller's record before looking at the pipe. For example, TransferLength 0, more than 4
// MiB, or NumPendingReads above ContinuousReader::kMaxPendingReads all give
// STATUS_INVALID_PARAMETER before direction or type is checked.
NTSTATUS FxUsbPipe::configContinuousReader(const WDF_USB_CONTINUOUS_READER_CONFIG& config) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetPipeConfigContinuousReader");
    if (config.Size != sizeof(WDF_USB_CONTINUOUS_READER_CONFIG) || !config.EvtUsbTargetPipeReadComplete ||
        config.TransferLength == 0 || config.TransferLength > kMaximumTransferSize ||
        config.NumPendingReads > ContinuousReader::kMaxPendingReads)
        return STATUS_INVALID_PARAMETER;
    // Buffer attributes may be given, but they must not name a parent object.
    if (config.BufferAttributes && config.BufferAttributes->ParentObject) return STATUS_INVALID_PARAMETER;
    // Only an IN pipe of bulk or interrupt type can carry a reader. An OUT pipe, or a control or
    // isochronous one, gets STATUS_INVALID_DEVICE_REQUEST.
    bool readable = isIn() && (endpoint_.type == hv::usb::EndpointType::Bulk ||
                               endpoint_.type == hv::usb::EndpointType::Interrupt);
    if (!readable) return STATUS_INVALID_DEVICE_REQUEST;
    // A pipe holds at most one reader. A second configuration fails and leaves the first reader in
    // place.
    if (reader_) return STATUS_INVALID_DEVICE_STATE;
    // The reader lives under a local pointer until create succeeds, so reader_ never holds a
    // half-made reader, and a failed call can be made again.
    auto reader = std::make_unique<ContinuousReader>(this, config);
    NTSTATUS status = reader->create();
    if (!NT_SUCCESS(status)) return status;  // the reader releases what it made
    reader_ = std::move(reader);
    return STATUS_SUCCESS;
}

// With no configured reader, starting the pipe does nothing here.
void FxUsbPipe::onStarted() {
    if (reader_) reader_->start();
}

void FxUsbPipe::onCleanup() {
    // The base cleanup must run first: the reader's resources are released only once no read of it
    // is outstanding.
    FxUsbTarget::onCleanup();  // cancels and waits for what is sent, the readers' reads too
    if (reader_) reader_->release();
}

// A disconnected device fails at once without reaching the bus. Otherwise the bus's USBD result is
// translated into an NTSTATUS.
NTSTATUS FxUsbPipe::reset() {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetPipeResetSynchronously");
    if (!busDevice()->connected()) return STATUS_DEVICE_NOT_CONNECTED;
    return ntStatusFromUsbd(busDevice()->bus().resetEndpoint(busDevice()->address(), endpoint_.address));
}

// Unlike reset, the bus's answer is not examined: a connected device always reports success.
NTSTATUS FxUsbPipe::abort() {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetPipeAbortSynchronously");
    if (!busDevice()->connected()) return STATUS_DEVICE_NOT_CONNECTED;
    busDevice()->bus().abortEndpoint(busDevice()->address(), endpoint_.address);
    return STATUS_SUCCESS;
}

// Checks that the handle names a UsbPipe object; the caller's name is passed on for fromHandle's
// diagnostics.
FxUsbPipe* usbPipeOf(WDFUSBPIPE handle, const char* caller) {
    return fromHandle<FxUsbPipe>(handle, ObjectType::UsbPipe, caller);
}

}  // namespace hv::wdf

using namespace hv::wdf;

namespace {

// A read or write operation on a bulk or interrupt pipe.
NTSTATUS readWriteIo(FxUsbPipe* pipe, bool write, UsbBuffer buffer, std::shared_ptr<UsbIo>* out) {
    auto type = pipe->endpoint().type;
    if (type != hv::usb::EndpointType::Bulk && type != hv::usb::EndpointType::Interrupt)
        return STATUS_INVALID_DEVICE_REQUEST;
    // One comparison rejects both mismatches: a write on an IN pipe (isIn true, write true) and a
    // read on an OUT pipe (both false).
    if (pipe->isIn() == write) return STATUS_INVALID_DEVICE_REQUEST;
    std::uint32_t packet = pipe->endpoint().maxPacketSize;
    // While the check is on, a read must be a whole number of packets. With packet 512, a length
    // of 1000 leaves 488 and fails, while 1024 passes. A zero packet size skips the test, and
    // writes are never tested.
    if (!write && pipe->maximumPacketSizeChecked() && packet && buffer.length % packet)
        return STATUS_INVALID_BUFFER_SIZE;
    auto io = std::make_shared<UsbIo>(write ? UsbIo::Kind::PipeWrite : UsbIo::Kind::PipeRead, pipe);
    io->buffer = std::move(buffer);
    *out = std::move(io);
    return STATUS_SUCCESS;
}

// Steps run in order: look up the pipe, turn the memory and offsets into a buffer, build the I/O,
// and only then format the request. Any earlier failure returns before format is called.
NTSTATUS formatReadWrite(WDFUSBPIPE handle, WDFREQUEST request, WDFMEMORY memory, PWDFMEMORY_OFFSET offsets,
                         bool write, const char* caller) {
    FxUsbPipe* pipe = usbPipeOf(handle, caller);
    UsbBuffer buffer;
    NTSTATUS status = usbBufferFromMemory(memory, offsets, &buffer, caller);
    if (!NT_SUCCESS(status)) return status;
    std::shared_ptr<UsbIo> io;
    status = readWriteIo(pipe, write, std::move(buffer), &io);
    if (!NT_SUCCESS(status)) return status;
    return pipe->format(request, std::move(io), caller);
}

// The lambda builds the I/O once sendDescribedSynchronously has turned the descriptor into a
// buffer, so the direction and packet checks are the same as on the formatting path.
NTSTATUS readWriteSynchronously(WDFUSBPIPE handle, WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS options,
                                PWDF_MEMORY_DESCRIPTOR descriptor, PULONG moved, bool write,
                                const char* caller) {
    FxUsbPipe* pipe = usbPipeOf(handle, caller);
    return pipe->sendDescribedSynchronously(request, options, descriptor, moved, caller,
                                            [&](UsbBuffer buffer, std::shared_ptr<UsbIo>* io) {
                                                return readWriteIo(pipe, write, std::move(buffer), io);
                                            });
}

}  // namespace

extern "C" {

// The caller must set Size first. A null pointer or a size mismatch returns silently and leaves
// the record unfilled, since there is no status to report.
void WdfUsbTargetPipeGetInformation(WDFUSBPIPE pipe, PWDF_USB_PIPE_INFORMATION pipeInformation) {
    FxUsbPipe* object = usbPipeOf(pipe, "WdfUsbTargetPipeGetInformation");
    if (pipeInformation && pipeInformation->Size == sizeof(WDF_USB_PIPE_INFORMATION))
        object->information(pipeInformation);
}

WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE pipe) {
    return pipeTypeOf(usbPipeOf(pipe, "WdfUsbTargetPipeGetType")->endpoint().type);
}

BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE pipe) {
    return usbPipeOf(pipe, "WdfUsbTargetPipeIsInEndpoint")->isIn() ? TRUE : FALSE;
}

// This is the complement of WdfUsbTargetPipeIsInEndpoint; both rest on isIn().
BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE pipe) {
    return usbPipeOf(pipe, "WdfUsbTargetPipeIsOutEndpoint")->isIn() ? FALSE : TRUE;
}

void WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE pipe) {
    usbPipeOf(pipe, "WdfUsbTargetPipeSetNoMaximumPacketSizeCheck")->setNoMaximumPacketSizeCheck();
}

WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE pipe) {
    return usbPipeOf(pipe, "WdfUsbTargetPipeGetIoTarget")->handleAs<WDFIOTARGET>();
}

USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE pipe) {
    return usbPipeOf(pipe, "WdfUsbTargetPipeWdmGetPipeHandle")->pipeHandle();
}

// The handle is looked up before the null test, so a bad handle is reported by usbPipeOf even when
// config is also null.
NTSTATUS WdfUsbTargetPipeConfigContinuousReader(WDFUSBPIPE pipe, PWDF_USB_CONTINUOUS_READER_CONFIG config) {
    FxUsbPipe* object = usbPipeOf(pipe, "WdfUsbTargetPipeConfigContinuousReader");
    if (!config) return STATUS_INVALID_PARAMETER;
    return object->configContinuousReader(*config);
}

NTSTATUS WdfUsbTargetPipeFormatRequestForRead(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY readMemory,
                                              PWDFMEMORY_OFFSET readOffset) {
    // false selects a read: readWriteIo then requires an IN pipe and applies the packet-size test.
    return formatReadWrite(pipe, request, readMemory, readOffset, false,
                           "WdfUsbTargetPipeFormatRequestForRead");
}

NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY writeMemory,
                                               PWDFMEMORY_OFFSET writeOffset) {
    // true selects a write: an OUT pipe, with no length test.
    return formatReadWrite(pipe, request, writeMemory, writeOffset, true,
                           "WdfUsbTargetPipeFormatRequestForWrite");
}

NTSTATUS WdfUsbTargetPipeReadSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                           PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                           PWDF_MEMORY_DESCRIPTOR memoryDescriptor, PULONG bytesRead) {
    return readWriteSynchronously(pipe, request, requestOptions, memoryDescriptor, bytesRead, false,
                                  "WdfUsbTargetPipeReadSynchronously");
}

NTSTATUS WdfUsbTargetPipeWriteSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                            PWDF_MEMORY_DESCRIPTOR memoryDescriptor, PULONG bytesWritten) {
    return readWriteSynchronously(pipe, request, requestOptions, memoryDescriptor, bytesWritten, true,
                                  "WdfUsbTargetPipeWriteSynchronously");
}

NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY urbMemory,
                                             PWDFMEMORY_OFFSET urbMemoryOffset) {
    constexpr const char* caller = "WdfUsbTargetPipeFormatRequestForUrb";
    // The URB is not inspected here; the target formats it under the PipeUrb kind.
    return usbPipeOf(pipe, caller)
        ->formatForUrb(request, UsbIo::Kind::PipeUrb, urbMemory, urbMemoryOffset, caller);
}

NTSTATUS WdfUsbTargetPipeSendUrbSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                              PWDF_REQUEST_SEND_OPTIONS requestOptions, PURB urb) {
    constexpr const char* caller = "WdfUsbTargetPipeSendUrbSynchronously";
    return usbPipeOf(pipe, caller)
        ->sendUrbSynchronously(request, requestOptions, UsbIo::Kind::PipeUrb, urb, caller);
}

// The request handle is only checked for type, and the send options are ignored. The reset runs
// directly on the bus, and its result is logged with the endpoint address.
NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE pipe, WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS) {
    FxUsbPipe* object = usbPipeOf(pipe, "WdfUsbTargetPipeResetSynchronously");
    if (request) fromHandle<FxRequest>(request, ObjectType::Request, "WdfUsbTargetPipeResetSynchronously");
    NTSTATUS status = object->reset();
    frameworkLog("pipe %02x: reset -> %s", object->endpoint().address, ntStatusText(status));
    return status;
}

// As for reset, the request is only validated and the options are ignored; abort's result is not
// logged.
NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE pipe, WDFREQUEST request, PWDF_REQUEST_SEND_OPTIONS) {
    FxUsbPipe* object = usbPipeOf(pipe, "WdfUsbTargetPipeAbortSynchronously");
    if (request) fromHandle<FxRequest>(request, ObjectType::Request, "WdfUsbTargetPipeAbortSynchronously");
    return object->abort();
}

}  // extern "C"
