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
    if (m_requestCount != 0 || requestCount == 0 || packetSize == 0 || packetsPerRequest == 0 || !usbDevice ||
        !pipe)
        return false;
    const ULONG64 urbSize = kUrbBaseSize + ULONG64(kUrbPacketSize) * packetsPerRequest;
    const ULONG64 bytesPerRequest = ULONG64(packetSize) * packetsPerRequest;
    if (urbSize > kMaxUrbSize || bytesPerRequest * requestCount > kMaxDataBlock) return false;

    const SIZE_T entriesSize = SIZE_T(requestCount) * sizeof(Entry);
    m_arrRequests = static_cast<Entry*>(ExAllocatePoolWithTag(kDriverPoolType, entriesSize, kDriverPoolTag));
    if (!m_arrRequests) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::init: failed to alloc m_arrRequests\n");
        return false;
    }
    std::memset(m_arrRequests, 0, entriesSize);
    m_bytesPerRequest = ULONG(bytesPerRequest);
    const SIZE_T dataSize = SIZE_T(bytesPerRequest) * requestCount;
    m_pDataBuffer = static_cast<UCHAR*>(ExAllocatePoolWithTag(kDriverPoolType, dataSize, kDriverPoolTag));
    if (!m_pDataBuffer) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::init: failed to alloc m_pDataBuffer\n");
        ExFreePoolWithTag(m_arrRequests, kDriverPoolTag);
        m_arrRequests = nullptr;
        return false;
    }
    std::memset(m_pDataBuffer, 0, dataSize);

    m_requestCount = requestCount;
    m_packetSize = packetSize;
    m_packetsPerRequest = packetsPerRequest;
    m_urbSize = ULONG(urbSize);
    m_transferFlags = transferFlags;
    m_usbDevice = usbDevice;
    m_pipe = pipe;

    for (ULONG index = 0; index < requestCount; ++index) {
        Entry& entry = m_arrRequests[index];
        entry.index = index;
        if (!NT_SUCCESS(createRequest(entry, index, "IsocUSBRequestQueue::init: ::WdfRequestCreate failed 0x%x\n",
                                      "IsocUSBRequestQueue::init: ::WdfMemoryCreate failed 0x%x\n"))) {
            free();
            return false;
        }
        entry.data = m_pDataBuffer + SIZE_T(index) * m_bytesPerRequest;
        entry.mdl = IoAllocateMdl(entry.data, m_bytesPerRequest, FALSE, FALSE, nullptr);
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
    NTSTATUS status = WdfRequestCreate(&attributes, WdfUsbTargetDeviceGetIoTarget(m_usbDevice), &request);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(createFailure, unsigned(status));
        return status;
    }
    IsocUSBRequestContext* context = WdfObjectGet_IsocUSBRequestContext(request);
    context->queue = this;
    context->index = index;

    WDFMEMORY urbMemory = nullptr;
    PVOID urb = nullptr;
    status = createDriverMemory(request, m_urbSize, &urbMemory, &urb);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(memoryFailure, unsigned(status));
        WdfObjectDelete(request);
        return status;
    }
    std::memset(urb, 0, m_urbSize);
    entry.request = request;
    entry.urbMemory = urbMemory;
    entry.urb = static_cast<PURB>(urb);
    return STATUS_SUCCESS;
}

void IsocUSBRequestQueue::free() {
    if (m_arrRequests) {
        for (ULONG index = 0; index < m_requestCount; ++index) {
            Entry& entry = m_arrRequests[index];
            if (entry.mdl) IoFreeMdl(entry.mdl);
            if (entry.request) WdfObjectDelete(entry.request);
        }
        ExFreePoolWithTag(m_arrRequests, kDriverPoolTag);
        m_arrRequests = nullptr;
    }
    if (m_pDataBuffer) {
        ExFreePoolWithTag(m_pDataBuffer, kDriverPoolTag);
        m_pDataBuffer = nullptr;
    }
    m_requestCount = 0;
}

bool IsocUSBRequestQueue::resize(ULONG packetsPerRequest) {
    if (packetsPerRequest == 0 || m_requestCount == 0) return false;
    if (packetsPerRequest == m_packetsPerRequest) return true;
    // Freeing a request the bus still holds would let the bus write into freed memory.
    if (anySent()) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::resize: requests are still sent\n");
        return false;
    }
    const ULONG requestCount = m_requestCount;
    free();
    return init(requestCount, m_packetSize, packetsPerRequest, m_usbDevice, m_pipe, m_transferFlags);
}

void IsocUSBRequestQueue::setCallback(CompletionCallback callback, PVOID userData) {
    m_callback = callback;
    m_userData = userData;
}

void IsocUSBRequestQueue::clearCounters() {
    InterlockedExchange(&m_sentCounter, 0);
    InterlockedExchange(&m_completedCounter, 0);
}

void IsocUSBRequestQueue::resynchronizeCounters() {
    if (anyInFlight()) return;
    clearCounters();
}

IsocUSBRequestQueue::Entry& IsocUSBRequestQueue::takeNextEntry() {
    const ULONG sent = ULONG(InterlockedExchangeAdd(&m_sentCounter, 1));
    return m_arrRequests[sent % m_requestCount];
}

bool IsocUSBRequestQueue::anyInFlight() {
    for (ULONG index = 0; index < m_requestCount; ++index) {
        if (m_arrRequests[index].isInFlight()) return true;
    }
    return false;
}

bool IsocUSBRequestQueue::anySent() {
    for (ULONG index = 0; index < m_requestCount; ++index) {
        if (m_arrRequests[index].isSent()) return true;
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
    urb.Hdr.Length = static_cast<USHORT>(m_urbSize);
    urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    urb.Hdr.Status = 0;
    urb.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(m_pipe);
    urb.TransferFlags = m_transferFlags;
    urb.TransferBuffer = nullptr;
    urb.TransferBufferMDL = entry.mdl;
    urb.UrbLink = nullptr;
    urb.NumberOfPackets = m_packetsPerRequest;
}

// A packet of `length` bytes held to the packet size, in whole frames when it had to be cut.
ULONG IsocUSBRequestQueue::clampPacket(ULONG64 length, ULONG bytesPerFrame) {
    if (length <= m_packetSize) return ULONG(length);
    InterlockedIncrement(&m_clampedPackets);
    return bytesPerFrame ? m_packetSize / bytesPerFrame * bytesPerFrame : m_packetSize;
}

NTSTATUS IsocUSBRequestQueue::finishLayout(Entry& entry, ULONG transferLength, const char* failure) {
    entry.isoch().TransferBufferLength = transferLength;
    NTSTATUS status = WdfUsbTargetPipeFormatRequestForUrb(m_pipe, entry.request, entry.urbMemory, nullptr);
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
    for (ULONG i = 0; i < m_packetsPerRequest; ++i) {
        packets[i].Offset = i * m_packetSize;
        packets[i].Length = m_packetSize;
        packets[i].Status = static_cast<USBD_STATUS>(kUnsentPacketStatus);
    }
    status = finishLayout(entry, m_bytesPerRequest,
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
    for (ULONG i = 0; i < m_packetsPerRequest; ++i) {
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

NTSTATUS IsocUSBRequestQueue::formatRequestWithFeedback(Entry& entry, ULONG bytesPerFrame, ULONG feedbackValue,
                                                        ULONG& framesOut, ULONG& accumulator) {
    NTSTATUS status = checkFormattable(entry);
    if (!NT_SUCCESS(status)) return status;
    fillHeader(entry);
    framesOut = 0;
    // 64 bits, so that no feedback value a device reports can wrap the sum.
    ULONG64 phase = accumulator;
    USBD_ISO_PACKET_DESCRIPTOR* packets = entry.isoch().IsoPacket;
    ULONG offset = 0;
    for (ULONG i = 0; i < m_packetsPerRequest; ++i) {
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
    return finishLayout(
        entry, offset,
        "IsocUSBRequestQueue::formatRequestWithFeedback: ::WdfUsbTargetPipeFormatRequestForUrb failed 0x%x\n");
}

// ---- Reuse, sending, completion ------------------------------------------------------------------

NTSTATUS IsocUSBRequestQueue::reuseRequest(Entry& entry) {
    if (entry.isSent()) {
        HV_DEBUG_PRINT("IsocUSBRequestQueue::reuseRequest: request %u is still sent\n", unsigned(entry.index));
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
    NTSTATUS status = createRequest(entry, index, "IsocUSBRequestQueue::reuseRequest: ::WdfRequestCreate failed 0x%x\n",
                                    "IsocUSBRequestQueue::reuseRequest: ::WdfMemoryCreate failed 0x%x\n");
    if (!NT_SUCCESS(status)) return status;
    return formatRequest(entry);
}

NTSTATUS IsocUSBRequestQueue::sendRequest(Entry& entry, PWDF_REQUEST_SEND_OPTIONS options) {
    if (!entry.request) return STATUS_INVALID_DEVICE_STATE;
    if (InterlockedExchange(&entry.sent, 1) != 0) return STATUS_DEVICE_BUSY;
    if (WdfRequestSend(entry.request, WdfUsbTargetPipeGetIoTarget(m_pipe), options)) return STATUS_SUCCESS;
    // Not sent: no completion will come.
    InterlockedExchange(&entry.sent, 0);
    return WdfRequestGetStatus(entry.request);
}

void IsocUSBRequestQueue::DispatchRequestComplete(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
                                                  WDFCONTEXT) {
    IsocUSBRequestContext* context = WdfObjectGet_IsocUSBRequestContext(request);
    if (!context || !context->queue) return;
    IsocUSBRequestQueue& queue = *context->queue;
    if (queue.m_requestCount == 0 || !queue.m_arrRequests || context->index >= queue.m_requestCount) return;
    Entry& entry = queue.m_arrRequests[context->index];
    if (entry.request != request) return;
    InterlockedExchange(&entry.sent, 0);
    if (queue.m_callback)
        queue.m_callback(entry, params, queue.m_userData);
    else
        queue.reuseRequest(entry);
}

IsocTransfer IsocUSBRequestQueue::transferOf(Entry& entry) {
    IsocTransfer transfer;
    transfer.buffer = entry.data;
    transfer.bufferSize = m_bytesPerRequest;
    transfer.packetSize = m_packetSize;
    if (!entry.urb) return transfer;
    const _URB_ISOCH_TRANSFER& urb = entry.isoch();
    transfer.transferLength = urb.TransferBufferLength;
    transfer.startFrame = urb.StartFrame;
    transfer.packetCount = urb.NumberOfPackets < m_packetsPerRequest ? urb.NumberOfPackets : m_packetsPerRequest;
    transfer.packets = reinterpret_cast<const IsocPacket*>(urb.IsoPacket);
    return transfer;
}

ULONG IsocUSBRequestQueue::feedbackPacketsPerRequest(UCHAR bInterval) {
    if (bInterval >= 1 && bInterval <= 3) return 16u << (4 - bInterval);
    if (bInterval == 0 || bInterval == 4) return 16;
    const ULONG shift = bInterval - 4u;
    return shift < 5 ? 16u >> shift : 1;
}
