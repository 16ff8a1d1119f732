#include "isoc_usb_request_queue.h"

#include "debug_print.h"
#include "driver_memory.h"

#include <cstddef>
#include <cstring>

// The formats read the URB's packet table as the transfer's packets.
static_assert(sizeof(IsocPacket) == sizeof(USBD_ISO_PACKET_DESCRIPTOR));
static_assert(offsetof(IsocPacket, offset) == offsetof(USBD_ISO_PACKET_DESCRIPTOR, Offset));
static_assert(offsetof(IsocPacket, length) == offsetof(USBD_ISO_PACKET_DESCRIPTOR, Length));
static_assert(offsetof(IsocPacket, status) == offsetof(USBD_ISO_PACKET_DESCRIPTOR, Status));
static_assert(IsocUSBRequestQueue::kUrbBaseSize == sizeof(_URB_ISOCH_TRANSFER));
static_assert(IsocUSBRequestQueue::kUrbPacketSize == sizeof(USBD_ISO_PACKET_DESCRIPTOR));

namespace {

// The URB header's length is 16 bits wide, and the data block is addressed with 32-bit lengths.
constexpr ULONG64 kMaxUrbSize = 0xFFFF;
constexpr ULONG64 kMaxDataBlock = 0x7FFFFFFF;

}  // namespace

bool IsocUSBRequestQueue::init(ULONG requestCount, ULONG packetSize, ULONG packetsPerRequest,
                               WDFUSBDEVICE usbDevice, WDFUSBPIPE pipe, ULONG transferFlags) {
    if (requestCount_ != 0 || requestCount == 0 || packetSize == 0 || packetsPerRequest == 0 || !usbDevice ||
        !pipe)
        return false;
    const ULONG64 urbSize = kUrbBaseSize + ULONG64(kUrbPacketSize) * packetsPerRequest;
    const ULONG64 bytesPerRequest = ULONG64(packetSize) * packetsPerRequest;
    if (urbSize > kMaxUrbSize || bytesPerRequest * requestCount > kMaxDataBlock) return false;

    const SIZE_T entriesSize = SIZE_T(requestCount) * sizeof(Entry);
    requests_ = static_cast<Entry*>(ExAllocatePoolWithTag(kDriverPoolType, entriesSize, kDriverPoolTag));
    if (!requests_) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::init: failed to alloc requests_\n");
        return false;
    }
    std::memset(requests_, 0, entriesSize);
    bytesPerRequest_ = ULONG(bytesPerRequest);
    const SIZE_T dataSize = SIZE_T(bytesPerRequest) * requestCount;
    dataBuffer_ = static_cast<UCHAR*>(ExAllocatePoolWithTag(kDriverPoolType, dataSize, kDriverPoolTag));
    if (!dataBuffer_) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::init: failed to alloc dataBuffer_\n");
        ExFreePoolWithTag(requests_, kDriverPoolTag);
        requests_ = nullptr;
        return false;
    }
    std::memset(dataBuffer_, 0, dataSize);

    requestCount_ = requestCount;
    packetSize_ = packetSize;
    packetsPerRequest_ = packetsPerRequest;
    urbSize_ = ULONG(urbSize);
    transferFlags_ = transferFlags;
    usbDevice_ = usbDevice;
    pipe_ = pipe;

    for (ULONG index = 0; index < requestCount; ++index) {
        Entry& entry = requests_[index];
        entry.index = index;
        if (!NT_SUCCESS(createRequest(entry, index,
                                      "IsocUSBRequestQueue::init: ::WdfRequestCreate failed 0x%x\n",
                                      "IsocUSBRequestQueue::init: ::WdfMemoryCreate failed 0x%x\n"))) {
            free();
            return false;
        }
        entry.data = dataBuffer_ + SIZE_T(index) * bytesPerRequest_;
        entry.mdl = IoAllocateMdl(entry.data, bytesPerRequest_, FALSE, FALSE, nullptr);
        if (!entry.mdl) {
            HV_DEBUG_PRINT("IsocUSBRequestQueue::init: ::IoAllocateMdl failed\n");
            free();
            return false;
        }
        MmBuildMdlForNonPagedPool(entry.mdl);
        if (!NT_SUCCESS(formatRequest(entry))) {
            free();
            return false;
        }
    }
    return true;
}

NTSTATUS IsocUSBRequestQueue::createRequest(Entry& entry, ULONG index, const char* createFailure,
                                            const char* memoryFailure) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, IsocUSBRequestContext);
    WDFREQUEST request = nullptr;
    NTSTATUS status = WdfRequestCreate(&attributes, WdfUsbTargetDeviceGetIoTarget(usbDevice_), &request);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(createFailure, unsigned(status));
        return status;
    }
    IsocUSBRequestContext* context = WdfObjectGet_IsocUSBRequestContext(request);
    context->queue = this;
    context->index = index;

    WDFMEMORY urbMemory = nullptr;
    PVOID urb = nullptr;
    status = createDriverMemory(request, urbSize_, &urbMemory, &urb);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(memoryFailure, unsigned(status));
        WdfObjectDelete(request);
        return status;
    }
    std::memset(urb, 0, urbSize_);
    entry.request = request;
    entry.urbMemory = urbMemory;
    entry.urb = static_cast<PURB>(urb);
    return STATUS_SUCCESS;
}

void IsocUSBRequestQueue::free() {
    if (requests_) {
        for (ULONG index = 0; index < requestCount_; ++index) {
            Entry& entry = requests_[index];
            if (entry.mdl) IoFreeMdl(entry.mdl);
            if (entry.request) WdfObjectDelete(entry.request);
        }
        ExFreePoolWithTag(requests_, kDriverPoolTag);
        requests_ = nullptr;
    }
    if (dataBuffer_) {
        ExFreePoolWithTag(dataBuffer_, kDriverPoolTag);
        dataBuffer_ = nullptr;
    }
    requestCount_ = 0;
}

bool IsocUSBRequestQueue::resize(ULONG packetsPerRequest) {
    if (packetsPerRequest == 0 || requestCount_ == 0) return false;
    if (packetsPerRequest == packetsPerRequest_) return true;
    // Freeing a request the bus still holds would let the bus write into freed memory.
    if (anySent()) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::resize: requests are still sent\n");
        return false;
    }
    const ULONG requestCount = requestCount_;
    free();
    return init(requestCount, packetSize_, packetsPerRequest, usbDevice_, pipe_, transferFlags_);
}

void IsocUSBRequestQueue::setCallback(CompletionCallback callback, PVOID userData) {
    callback_ = callback;
    userData_ = userData;
}

void IsocUSBRequestQueue::clearCounters() {
    InterlockedExchange(&sentCounter_, 0);
    InterlockedExchange(&completedCounter_, 0);
    KeSetEvent(&idleEvent_, IO_NO_INCREMENT, FALSE);
}

bool IsocUSBRequestQueue::waitUntilIdle(LONGLONG timeout) {
    const ULONGLONG deadline = KeQueryInterruptTime() + ULONGLONG(timeout);
    for (;;) {
        // Cleared before the look, so that a completion after it sets it again.
        KeClearEvent(&idleEvent_);
        if (idle()) return true;
        const ULONGLONG now = KeQueryInterruptTime();
        if (now >= deadline) return false;
        LARGE_INTEGER left;
        left.QuadPart = -LONGLONG(deadline - now);
        if (KeWaitForSingleObject(&idleEvent_, Executive, KernelMode, FALSE, &left) == STATUS_TIMEOUT)
            return idle();
    }
}

void IsocUSBRequestQueue::resynchronizeCounters() {
    if (anyInFlight()) return;
    clearCounters();
}

IsocUSBRequestQueue::Entry& IsocUSBRequestQueue::takeNextEntry() {
    const ULONG sent = ULONG(InterlockedExchangeAdd(&sentCounter_, 1));
    return requests_[sent % requestCount_];
}

bool IsocUSBRequestQueue::anyInFlight() {
    for (ULONG index = 0; index < requestCount_; ++index) {
        if (requests_[index].isInFlight()) return true;
    }
    return false;
}

bool IsocUSBRequestQueue::anySent() {
    for (ULONG index = 0; index < requestCount_; ++index) {
        if (requests_[index].isSent()) return true;
    }
    return false;
}

// ---- Layouts ------------------------------------------------------------------------------------

NTSTATUS IsocUSBRequestQueue::checkFormattable(Entry& entry) {
    if (!entry.request) return STATUS_INVALID_DEVICE_STATE;
    if (entry.isSent()) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue: request %u is still sent\n", unsigned(entry.index));
        return STATUS_DEVICE_BUSY;
    }
    return STATUS_SUCCESS;
}

void IsocUSBRequestQueue::fillHeader(Entry& entry) {
    _URB_ISOCH_TRANSFER& urb = entry.isoch();
    urb.Hdr.Length = static_cast<USHORT>(urbSize_);
    urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    urb.Hdr.Status = 0;
    urb.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(pipe_);
    urb.TransferFlags = transferFlags_;
    urb.TransferBuffer = nullptr;
    urb.TransferBufferMDL = entry.mdl;
    urb.UrbLink = nullptr;
    urb.NumberOfPackets = packetsPerRequest_;
}

// A packet of `length` bytes held to the packet size, in whole frames when it had to be cut.
ULONG IsocUSBRequestQueue::clampPacket(ULONG64 length, ULONG bytesPerFrame) {
    if (length <= packetSize_) return ULONG(length);
    InterlockedIncrement(&clampedPackets_);
    return bytesPerFrame ? packetSize_ / bytesPerFrame * bytesPerFrame : packetSize_;
}

NTSTATUS IsocUSBRequestQueue::finishLayout(Entry& entry, ULONG transferLength, const char* failure) {
    entry.isoch().TransferBufferLength = transferLength;
    NTSTATUS status = WdfUsbTargetPipeFormatRequestForUrb(pipe_, entry.request, entry.urbMemory, nullptr);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(failure, unsigned(status));
        return status;
    }
    WdfRequestSetCompletionRoutine(entry.request, DispatchRequestComplete, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS IsocUSBRequestQueue::formatRequest(Entry& entry) {
    NTSTATUS status = checkFormattable(entry);
    if (!NT_SUCCESS(status)) return status;
    fillHeader(entry);
    USBD_ISO_PACKET_DESCRIPTOR* packets = entry.isoch().IsoPacket;
    for (ULONG i = 0; i < packetsPerRequest_; ++i) {
        packets[i].Offset = i * packetSize_;
        packets[i].Length = packetSize_;
        packets[i].Status = static_cast<USBD_STATUS>(kUnsentPacketStatus);
    }
    status = finishLayout(
        entry, bytesPerRequest_,
        "IsocUSBRequestQueue::formatRequest: ::WdfUsbTargetPipeFormatRequestForUrb failed 0x%x\n");
    if (!NT_SUCCESS(status)) return status;
    entry.setInFlight(false);
    return STATUS_SUCCESS;
}

NTSTATUS IsocUSBRequestQueue::formatRequestWithLayout(Entry& entry, Entry& input, ULONG outputBytesPerFrame,
                                                      ULONG inputBytesPerFrame) {
    NTSTATUS status = checkFormattable(entry);
    if (!NT_SUCCESS(status)) return status;
    // The input's packet table is only stable once its request has come back.
    if (!input.urb || input.isSent()) return STATUS_DEVICE_BUSY;
    fillHeader(entry);
    const _URB_ISOCH_TRANSFER& in = input.isoch();
    const bool convert = inputBytesPerFrame != 0 && inputBytesPerFrame != outputBytesPerFrame;
    USBD_ISO_PACKET_DESCRIPTOR* packets = entry.isoch().IsoPacket;
    ULONG offset = 0;
    for (ULONG i = 0; i < packetsPerRequest_; ++i) {
        ULONG64 length = 0;
        if (i < in.NumberOfPackets) {
            length = in.IsoPacket[i].Length;
            if (convert) length = ULONG64(outputBytesPerFrame) * (length / inputBytesPerFrame);
        }
        packets[i].Offset = offset;
        packets[i].Length = clampPacket(length, outputBytesPerFrame);
        packets[i].Status = static_cast<USBD_STATUS>(kUnsentPacketStatus);
        offset += packets[i].Length;
    }
    return finishLayout(
        entry, offset,
        "IsocUSBRequestQueue::formatRequestWithLayout: ::WdfUsbTargetPipeFormatRequestForUrb failed 0x%x\n");
}

NTSTATUS IsocUSBRequestQueue::formatRequestWithFeedback(Entry& entry, ULONG bytesPerFrame,
                                                        ULONG feedbackValue, ULONG& framesOut,
                                                        ULONG& accumulator) {
    NTSTATUS status = checkFormattable(entry);
    if (!NT_SUCCESS(status)) return status;
    fillHeader(entry);
    framesOut = 0;
    // 64 bits, so that no feedback value a device reports can wrap the sum.
    ULONG64 phase = accumulator;
    USBD_ISO_PACKET_DESCRIPTOR* packets = entry.isoch().IsoPacket;
    ULONG offset = 0;
    for (ULONG i = 0; i < packetsPerRequest_; ++i) {
        phase += feedbackValue;
        ULONG64 frames = phase >> 16;
        phase &= 0xFFFF;
        const ULONG length = clampPacket(frames * bytesPerFrame, bytesPerFrame);
        // Frames that did not fit are dropped, not owed: only the fraction carries on.
        if (bytesPerFrame != 0) frames = length / bytesPerFrame;
        framesOut += ULONG(frames);
        packets[i].Offset = offset;
        packets[i].Length = length;
        packets[i].Status = static_cast<USBD_STATUS>(kUnsentPacketStatus);
        offset += length;
    }
    accumulator = ULONG(phase);
    return finishLayout(entry, offset,
                        "IsocUSBRequestQueue::formatRequestWithFeedback: "
                        "::WdfUsbTargetPipeFormatRequestForUrb failed 0x%x\n");
}

// ---- Reuse, sending, completion ------------------------------------------------------------------

NTSTATUS IsocUSBRequestQueue::reuseRequest(Entry& entry) {
    if (entry.isSent()) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::reuseRequest: request %u is still sent\n",
                       unsigned(entry.index));
        return STATUS_DEVICE_BUSY;
    }
    ULONG index = entry.index;
    if (entry.request) {
        WDF_REQUEST_REUSE_PARAMS params;
        WDF_REQUEST_REUSE_PARAMS_INIT(&params, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
        if (NT_SUCCESS(WdfRequestReuse(entry.request, &params))) return formatRequest(entry);
        index = WdfObjectGet_IsocUSBRequestContext(entry.request)->index;
        WdfObjectDelete(entry.request);
        entry.request = nullptr;
        entry.urbMemory = nullptr;
        entry.urb = nullptr;
    }
    // An entry that lost its request in an earlier fallback gets another try here.
    NTSTATUS status =
        createRequest(entry, index, "IsocUSBRequestQueue::reuseRequest: ::WdfRequestCreate failed 0x%x\n",
                      "IsocUSBRequestQueue::reuseRequest: ::WdfMemoryCreate failed 0x%x\n");
    if (!NT_SUCCESS(status)) return status;
    return formatRequest(entry);
}

NTSTATUS IsocUSBRequestQueue::sendRequest(Entry& entry, PWDF_REQUEST_SEND_OPTIONS options) {
    if (!entry.request) return STATUS_INVALID_DEVICE_STATE;
    if (InterlockedExchange(&entry.sent, 1) != 0) return STATUS_DEVICE_BUSY;
    if (WdfRequestSend(entry.request, WdfUsbTargetPipeGetIoTarget(pipe_), options)) return STATUS_SUCCESS;
    // Not sent: no completion will come.
    InterlockedExchange(&entry.sent, 0);
    return WdfRequestGetStatus(entry.request);
}

void IsocUSBRequestQueue::DispatchRequestComplete(WDFREQUEST request, WDFIOTARGET,
                                                  PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT) {
    IsocUSBRequestContext* context = WdfObjectGet_IsocUSBRequestContext(request);
    if (!context || !context->queue) return;
    IsocUSBRequestQueue& queue = *context->queue;
    if (queue.requestCount_ == 0 || !queue.requests_ || context->index >= queue.requestCount_) return;
    Entry& entry = queue.requests_[context->index];
    if (entry.request != request) return;
    InterlockedExchange(&entry.sent, 0);
    if (queue.callback_)
        queue.callback_(entry, params, queue.userData_);
    else
        queue.reuseRequest(entry);
}

IsocTransfer IsocUSBRequestQueue::transferOf(Entry& entry) {
    IsocTransfer transfer;
    transfer.buffer = entry.data;
    transfer.bufferSize = bytesPerRequest_;
    transfer.packetSize = packetSize_;
    if (!entry.urb) return transfer;
    const _URB_ISOCH_TRANSFER& urb = entry.isoch();
    transfer.transferLength = urb.TransferBufferLength;
    transfer.startFrame = urb.StartFrame;
    transfer.packetCount =
        urb.NumberOfPackets < packetsPerRequest_ ? urb.NumberOfPackets : packetsPerRequest_;
    transfer.packets = reinterpret_cast<const IsocPacket*>(urb.IsoPacket);
    return transfer;
}

ULONG IsocUSBRequestQueue::feedbackPacketsPerRequest(UCHAR bInterval) {
    if (bInterval >= 1 && bInterval <= 3) return 16u << (4 - bInterval);
    if (bInterval == 0 || bInterval == 4) return 16;
    const ULONG shift = bInterval - 4u;
    return shift < 5 ? 16u >> shift : 1;
}
