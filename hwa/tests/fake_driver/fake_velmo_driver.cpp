// A driver for the device access layer's tests. It publishes the audio interface (or, by the
// personality its device key names, a device in firmware-update mode, another interface class, a
// driver that answers nothing, or a HID collection) and answers the protocol from a table of
// settings kept in the device. A test changes how single codes are answered (refused, short,
// held until cancelled, held past cancellation) and reads back what reached the driver, above all
// the vendor requests with their wIndex values.
#include <wdf/wdf.h>

#include <buffer_config.h>
#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>
#include <velmo_ids.h>
#include <velmo_requests.h>

#include "fake_velmo_protocol.h"

#include <algorithm>
#include <cstring>

namespace {

// The pool tag DriverEntry gives the framework for this driver's allocations.
constexpr ULONG kTag = makePoolTag("FkVm");
// These are the fixed capacities: quirks per code, held requests and tracked open handles. A full
// held list refuses further holds, and a full quirk table refuses new codes.
constexpr int kMaxQuirks = 8;
constexpr int kMaxHeld = 32;
constexpr int kMaxFiles = 32;
// Each channel setting set has 16 selectors; vendorRequest rejects a selector of 16 or more.
constexpr int kSelectors = 16;
// The input and output channel counts reported by GET_CHANNEL_COUNTS. mapClientBuffer sizes the
// shared buffer with them.
constexpr std::uint32_t kChannels = 10;

// The HID class requests, as the HID stand-in sends them.
constexpr ULONG kHidGetCollectionInformation = 0x000B01A8;
constexpr ULONG kHidGetManufacturerString = 0x000B01BA;
constexpr ULONG kHidGetProductString = 0x000B01BE;
constexpr ULONG kHidGetSerialNumberString = 0x000B01C2;
constexpr ULONG kHidGetCaps = 0x000B2000;
// These are interface classes that EvtDeviceAdd publishes instead of the audio class, chosen by
// personality: HID for kHidCollection, shared for kSharedClass and kSharedClassSilent, other for
// kOtherClass.
constexpr GUID kHidInterfaceGuid = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr GUID kSharedInterfaceGuid = {
    0x1E30189F, 0x9887, 0x4E71, {0x9A, 0xEA, 0x95, 0x32, 0x65, 0x4E, 0x03, 0x87}};
constexpr GUID kOtherInterfaceGuid = {
    fakevelmo::kOtherInterfaceGuidData1, 0x93B4, 0x4C0D, {0x8E, 0x6F, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x6F}};

// A request kept pending. file lets the cleanup of that handle find and complete it. cancelable is
// set only for kHold, which has EvtHeldCancel registered; the others wait for the timer.
struct Held {
    WDFREQUEST request;
    WDFFILEOBJECT file;
    bool cancelable;
};

// One per device. readParameters fills the identity and busy fields from the registry, and
// EvtDeviceAdd sets the rate and buffer settings. Handlers read and change the remaining fields
// under lock.
struct DeviceContext {
    WDFSPINLOCK lock;
    WDFTIMER timer;
    std::uint32_t personality;
    std::uint16_t vendorId;
    std::uint16_t productId;
    std::uint32_t featureLevel;
    // An IOCTL code, or kCreateRequest for opening a handle, refused busyLeft times with
    // busyStatus before it is served normally.
    std::uint32_t busyCode;
    std::uint32_t busyLeft;  // refusals of busyCode still to come
    NTSTATUS busyStatus;     // and their status

    std::uint32_t sampleRate;
    BufferConfig bufferConfig;
    // In getStatus order: input USB errors, output USB errors, input data errors, output
    // underruns.
    std::uint32_t counters[4];
    // The state a test set plus one; 0: the state the clients give.
    std::uint32_t forcedStatePlusOne;
    // Added to both latencies by latencyOf.
    std::uint32_t extraLatency;
    // Channel settings of requests 1 to 3, current (0) and startup (1).
    std::uint8_t channels[3][2][kSelectors];

    // At most one quirk per code: kSetQuirk replaces a match in place.
    fakevelmo::Quirk quirks[kMaxQuirks];
    int quirkCount;
    fakevelmo::Log log;
    // The order is not kept. A removal moves the last entry into the gap.
    Held held[kMaxHeld];
    int heldCount;
    // The open handles that notifyAll writes to.
    WDFFILEOBJECT files[kMaxFiles];
    int fileCount;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceContext, deviceContext)

struct FileContext {
    // The handle's pending notification code, 0 when none. It is a LONG so getNotification can
    // read and clear it in one InterlockedExchange.
    LONG notification;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(FileContext, fileContext)

// The outcome of a handler: the status and the bytes of the reply.
struct Reply {
    NTSTATUS status;
    // The byte count reported as the request's information. EvtIoDeviceControl may lower it for a
    // short-reply quirk.
    ULONG_PTR bytes;
};

Reply fail(NTSTATUS status) {
    return {status, 0};
}

// The device is reached through the file object the request came on.
DeviceContext* contextOf(WDFREQUEST request) {
    return deviceContext(WdfFileObjectGetDevice(WdfRequestGetFileObject(request)));
}

// Holds the device spin lock for one scope. Handlers release it before calling notifyAll or
// completeHeld, which take it again: a framework spin lock taken twice on one thread would
// deadlock.
class Lock {
public:
    explicit Lock(DeviceContext* device) : lock_(device->lock) { WdfSpinLockAcquire(lock_); }
    ~Lock() { WdfSpinLockRelease(lock_); }

private:
    WDFSPINLOCK lock_;
};

// For example, buffer 256 with no extra latency gives input 296 and output 276. Every caller holds
// the lock, so the four values come from one state.
LatencyInfo latencyOf(const DeviceContext* device) {
    const std::uint32_t size = device->bufferConfig.bufferSize;
    return {device->sampleRate, size, size + 40 + device->extraLatency, size + 20 + device->extraLatency};
}

// Sets the pending notification code of every open handle; two different codes make 255.
void notifyAll(DeviceContext* device, LONG code) {
    Lock lock(device);
    for (int i = 0; i < device->fileCount; ++i) {
        FileContext* file = fileContext(device->files[i]);
        file->notification = file->notification == 0 || file->notification == code ? code : 255;
    }
}

// Copies exactly sizeof(T) bytes. A longer input passes here, so handlers that need an exact size
// check inputLength themselves.
template <class T>
bool input(WDFREQUEST request, size_t length, T* value) {
    PVOID buffer;
    if (length < sizeof(T) ||
        !NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, sizeof(T), &buffer, nullptr)))
        return false;
    RtlCopyMemory(value, buffer, sizeof(T));
    return true;
}

// The reply into the output buffer; the framework's status when the output is smaller than `minimum`.
Reply reply(WDFREQUEST request, const void* data, size_t bytes, size_t minimum) {
    PVOID buffer;
    size_t length = 0;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, minimum, &buffer, &length);
    if (!NT_SUCCESS(status)) return fail(status);
    bytes = std::min(bytes, length);
    RtlCopyMemory(buffer, data, bytes);
    return {STATUS_SUCCESS, bytes};
}

// ---- Settings
// --------------------------------------------------------------------------------------------------

Reply setSampleRate(DeviceContext* device, WDFREQUEST request, size_t inputLength, size_t outputLength) {
    std::uint32_t rate;
    if (inputLength != 4 || !input(request, inputLength, &rate)) return fail(STATUS_INVALID_PARAMETER);
    if (rate != 44100 && rate != 48000 && rate != 88200 && rate != 96000)
        return fail(STATUS_INVALID_PARAMETER);
    bool changed;
    LatencyInfo info;
    {
        Lock lock(device);
        // Setting the current rate again changes nothing and notifies nobody, but still replies
        // with the latency record.
        changed = rate != device->sampleRate;
        if (changed) {
            device->sampleRate = rate;
            BufferConfig& config = device->bufferConfig;
            if (config.presetIndex != kCustomBufferPreset)
                normalizeBufferConfig(config, config.presetIndex, rate, config.usbBufferMs);
        }
        info = latencyOf(device);
    }
    if (changed) notifyAll(device, AUDIO_NOTIFY_FORMAT_CHANGED);
    // With an output too small for the record, the rate is still set and the request succeeds with
    // 0 bytes.
    if (outputLength < sizeof info) return {STATUS_SUCCESS, 0};
    return reply(request, &info, sizeof info, sizeof info);
}

// The input must be exactly one BufferConfig. It is normalized against the current rate, which
// fails with STATUS_INVALID_PARAMETER, and then validated, which fails with
// STATUS_INVALID_PARAMETER_MIX. Only then is it stored.
Reply setBufferConfig(DeviceContext* device, WDFREQUEST request, size_t inputLength) {
    BufferConfig config;
    if (inputLength != sizeof config || !input(request, inputLength, &config))
        return fail(STATUS_INVALID_PARAMETER);
    LONG code = 0;
    {
        Lock lock(device);
        // An early return inside this block still releases the lock, through Lock's destructor.
        if (!normalizeBufferConfig(config, config.presetIndex, device->sampleRate, config.usbBufferMs))
            return fail(STATUS_INVALID_PARAMETER);
        if (!isValidBufferConfig(config)) return fail(STATUS_INVALID_PARAMETER_MIX);
        const BufferConfig& old = device->bufferConfig;
        // The buffer size counts only for the custom preset. For the other presets it follows from
        // preset and rate.
        const bool same = old.presetIndex == config.presetIndex && old.usbBufferMs == config.usbBufferMs &&
                          (config.presetIndex != kCustomBufferPreset || old.bufferSize == config.bufferSize);
        // A changed usbBufferMs notifies a format change; otherwise only the buffer size changed.
        // The normalized config is stored even when nothing changed.
        if (!same)
            code = old.usbBufferMs == config.usbBufferMs ? AUDIO_NOTIFY_BUFFER_SIZE_CHANGED
                                                         : AUDIO_NOTIFY_FORMAT_CHANGED;
        device->bufferConfig = config;
    }
    if (code) notifyAll(device, code);
    return {STATUS_SUCCESS, 0};
}

// Each call is counted in the log. The state reads streaming while any client is registered and
// idle otherwise, unless a test forced it. The output must hold a whole DeviceStatus.
Reply getStatus(DeviceContext* device, WDFREQUEST request) {
    DeviceStatus status{};
    {
        Lock lock(device);
        ++device->log.statusRequests;
        status.clientCount = device->log.registeredClients;
        status.processingState = status.clientCount ? kProcessingStreaming : kProcessingIdle;
        // Storing the state plus one keeps 0 free to mean "not forced", so state 0 itself can
        // still be forced.
        if (device->forcedStatePlusOne) status.processingState = device->forcedStatePlusOne - 1;
        status.inputUsbErrors = device->counters[0];
        status.outputUsbErrors = device->counters[1];
        status.inputDataErrors = device->counters[2];
        status.outputUnderruns = device->counters[3];
    }
    PVOID buffer;
    if (!NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, sizeof status, &buffer, nullptr)))
        return fail(STATUS_BUFFER_TOO_SMALL);
    RtlCopyMemory(buffer, &status, sizeof status);
    return {STATUS_SUCCESS, sizeof status};
}

// No input means mask 0; any other input must be exactly 4 bytes. Length and mask are logged
// before clearing. Mask 0 clears kResetAllCounters, and a set bit i below 4 clears counter i, so
// 0x100 clears nothing.
Reply resetCounters(DeviceContext* device, WDFREQUEST request, size_t inputLength) {
    std::uint32_t mask = 0;
    if (inputLength != 0 && (inputLength != 4 || !input(request, inputLength, &mask)))
        return fail(STATUS_INVALID_PARAMETER);
    Lock lock(device);
    device->log.resetInputLength = static_cast<std::uint32_t>(inputLength);
    device->log.resetMask = mask;
    const std::uint32_t clear = mask == 0 ? kResetAllCounters : mask;
    for (int i = 0; i < 4; ++i)
        if (clear & (1u << i)) device->counters[i] = 0;
    return {STATUS_SUCCESS, 0};
}

// The output needs room for 4 bytes. The code is read and cleared in one step, so a notification
// is returned at most once per handle, and 0 means none is pending.
Reply getNotification(WDFREQUEST request) {
    FileContext* file = fileContext(WdfRequestGetFileObject(request));
    PVOID buffer;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 4, &buffer, nullptr);
    if (!NT_SUCCESS(status)) return fail(STATUS_BUFFER_TOO_SMALL);
    const std::uint32_t code = static_cast<std::uint32_t>(InterlockedExchange(&file->notification, 0));
    RtlCopyMemory(buffer, &code, 4);
    return {STATUS_SUCCESS, 4};
}

// ---- Clients
// -------------------------------------------------------------------------------------------------------

Reply registerClient(DeviceContext* device, WDFREQUEST request, size_t inputLength) {
    RegisterClientRequest client;
    if (inputLength != sizeof client || !input(request, inputLength, &client))
        return fail(STATUS_INVALID_PARAMETER);
    // Zero-initialized, so only the events actually referenced are dereferenced. None is kept, and
    // the driver signals neither.
    PVOID events[2] = {};
    const std::uint64_t handles[2] = {client.notificationEvent, client.periodEvent};
    NTSTATUS status = STATUS_SUCCESS;
    for (int i = 0; i < 2 && NT_SUCCESS(status); ++i)
        status =
            ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handles[i])),
                                      EVENT_ALL_ACCESS, *ExEventObjectType, UserMode, &events[i], nullptr);
    for (PVOID event : events)
        if (event) ObDereferenceObject(event);
    if (!NT_SUCCESS(status)) return fail(STATUS_INVALID_HANDLE);
    Lock lock(device);
    ++device->log.registeredClients;
    return {STATUS_SUCCESS, 0};
}

// The size must match sharedBufferSize for the current buffer size with 10 in and 10 out. That
// check comes before the registered-client check, so a wrong size reports STATUS_INVALID_PARAMETER
// even without a client.
Reply mapClientBuffer(DeviceContext* device, WDFREQUEST request, size_t inputLength) {
    MapClientBufferRequest map;
    if (inputLength != sizeof map || !input(request, inputLength, &map))
        return fail(STATUS_INVALID_PARAMETER);
    Lock lock(device);
    if (map.size != sharedBufferSize(device->bufferConfig.bufferSize, kChannels, kChannels))
        return fail(STATUS_INVALID_PARAMETER);
    if (device->log.registeredClients == 0) return fail(STATUS_INVALID_DEVICE_STATE);
    device->log.mappedSize = map.size;
    return {STATUS_SUCCESS, 0};
}

// The output must be at least 40 bytes. The entry count comes from the output length and the
// running state, each entry i reads 100 + i, and only the length for that count is copied and
// reported.
Reply dpcReport(DeviceContext* device, WDFREQUEST request) {
    PVOID buffer;
    size_t length = 0;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 1, &buffer, &length);
    if (!NT_SUCCESS(status)) return fail(status);
    if (length < 40) return fail(STATUS_BUFFER_TOO_SMALL);
    DpcLatencyReport report{};
    report.version = kDpcLatencyReportVersion;
    {
        Lock lock(device);
        report.running = device->log.dpcRunning ? 1 : 0;
    }
    report.overallMaxMicroseconds = 120;
    report.count = dpcLatencyReportCount(static_cast<std::uint32_t>(length), report.running);
    for (std::uint32_t i = 0; i < report.count; ++i) report.perSecondMaxMicroseconds[i] = 100 + i;
    const std::uint32_t bytes = dpcLatencyReportLength(report.count);
    RtlCopyMemory(buffer, &report, bytes);
    return {STATUS_SUCCESS, bytes};
}

// ---- USB
// -----------------------------------------------------------------------------------------------------------

void appendString(std::uint8_t* out, std::uint8_t* length, const char* text) {
    std::uint8_t n = 2;
    for (; *text; ++text, n += 2) {
        out[n] = static_cast<std::uint8_t>(*text);
        out[n + 1] = 0;
    }
    out[0] = n;
    out[1] = 3;
    *length = n;
}

// The input must hold a DescriptorRequest. Type 1 returns an 18-byte device descriptor carrying
// the context's vendor and product ids, low byte first. Type 3 returns the language list at index
// 0 and strings at 1 to 3. Everything else fails the way a stalled device would.
Reply getDescriptor(DeviceContext* device, WDFREQUEST request, size_t inputLength) {
    DescriptorRequest what;
    if (!input(request, inputLength, &what)) return fail(STATUS_BUFFER_TOO_SMALL);
    if (what.recipient > kRecipientEndpoint) return fail(STATUS_INVALID_PARAMETER);
    std::uint8_t data[64] = {};
    std::uint8_t length = 0;
    if (what.descriptorType == 1) {
        const std::uint8_t descriptor[18] = {18,
                                             1,
                                             0x00,
                                             0x02,
                                             0xEF,
                                             0x02,
                                             0x01,
                                             64,
                                             std::uint8_t(device->vendorId),
                                             std::uint8_t(device->vendorId >> 8),
                                             std::uint8_t(device->productId),
                                             std::uint8_t(device->productId >> 8),
                                             0x00,
                                             0x01,
                                             1,
                                             2,
                                             3,
                                             1};
        RtlCopyMemory(data, descriptor, sizeof descriptor);
        length = sizeof descriptor;
    } else if (what.descriptorType == 3) {
        switch (what.index) {
            case 0: {
                const std::uint8_t languages[4] = {4, 3, 0x09, 0x04};
                RtlCopyMemory(data, languages, 4);
                length = 4;
                break;
            }
            case 1:
                appendString(data, &length, "Korvane");
                break;
            case 2:
                appendString(data, &length, "Velmo");
                break;
            case 3:
                appendString(data, &length, "FAKE0001");
                break;
            default:
                return fail(STATUS_UNSUCCESSFUL);  // the device stalls
        }
    } else {
        return fail(STATUS_UNSUCCESSFUL);
    }
    // A minimum of 1 lets a short output take the first bytes of the descriptor instead of
    // failing.
    return reply(request, data, length, 1);
}

// Every request is logged before it is checked, refused ones included. Past
// kMaxLoggedVendorRequests entries only the count keeps rising. For example, wIndex 0x0103 means
// set 1, selector 3.
Reply vendorRequest(DeviceContext* device, const ControlTransferRequest& header, WDFREQUEST request) {
    const bool in = header.directionIn != 0;
    const std::uint8_t set = header.wIndex >> 8;
    const std::uint8_t selector = header.wIndex & 0xFF;
    std::uint8_t value = 0;
    {
        Lock lock(device);
        fakevelmo::Log& log = device->log;
        if (log.vendorRequestCount < fakevelmo::kMaxLoggedVendorRequests)
            log.vendorRequests[log.vendorRequestCount] = {std::uint8_t(in), header.bRequest, header.wValue,
                                                          header.wIndex, header.wLength};
        ++log.vendorRequestCount;
        switch (header.bRequest) {
            case velmo::kDirectThruRequest:
            case velmo::kInputSensitivityRequest:
            case velmo::kMulticoreCableRequest: {
                // Sets above the startup set and selectors of 16 or more fail. The multicore
                // request also needs a feature level of at least kMulticoreFeatureLevel that is
                // not kNoFeatureLevel.
                if (set > velmo::kStartupSettings || selector >= kSelectors) return fail(STATUS_UNSUCCESSFUL);
                if (header.bRequest == velmo::kMulticoreCableRequest &&
                    (device->featureLevel < velmo::kMulticoreFeatureLevel ||
                     device->featureLevel == fakevelmo::kNoFeatureLevel))
                    return fail(STATUS_UNSUCCESSFUL);
                std::uint8_t& setting =
                    device->channels[header.bRequest - velmo::kDirectThruRequest][set][selector];
                // An out request stores the low byte of wValue and replies with nothing; an in
                // request returns the stored byte.
                if (!in) {
                    setting = static_cast<std::uint8_t>(header.wValue);
                    return {STATUS_SUCCESS, 0};
                }
                value = setting;
                break;
            }
            case velmo::kStoreStartupConfigRequest:
                if (in) return fail(STATUS_UNSUCCESSFUL);
                // As the firmware: the startup set as edited is what gets stored; the current
                // settings are left alone.
                ++log.startupStored;
                return {STATUS_SUCCESS, 0};
            // Only an in request with wIndex equal to kFeatureLevelIndex is answered, and only
            // when a feature level is set.
            case velmo::kFeatureLevelRequest:
                if (!in || header.wIndex != velmo::kFeatureLevelIndex ||
                    device->featureLevel == fakevelmo::kNoFeatureLevel)
                    return fail(STATUS_UNSUCCESSFUL);
                value = static_cast<std::uint8_t>(device->featureLevel);
                break;
            default:
                return fail(STATUS_UNSUCCESSFUL);
        }
    }
    // At most one byte is sent, and the output must hold wLength bytes. A wLength of 0 therefore
    // sends no byte.
    return reply(request, &value, std::min<size_t>(1, header.wLength), header.wLength);
}

// An out transfer must carry its wLength data bytes after the header; an in transfer needs wLength
// bytes of output. Class or vendor kinds with a recipient up to "other" are well formed, but only
// vendor requests to the device reach vendorRequest.
Reply controlTransfer(DeviceContext* device, WDFREQUEST request, size_t inputLength, size_t outputLength) {
    ControlTransferRequest header;
    if (!input(request, inputLength, &header)) return fail(STATUS_BUFFER_TOO_SMALL);
    if (header.directionIn == 0 && inputLength < sizeof header + header.wLength)
        return fail(STATUS_INVALID_BUFFER_SIZE);
    if (header.directionIn != 0 && outputLength < header.wLength) return fail(STATUS_BUFFER_TOO_SMALL);
    if ((header.kind != kControlTransferClass && header.kind != kControlTransferVendor) ||
        header.recipient > kRecipientOther)
        return fail(STATUS_INVALID_PARAMETER);
    if (header.kind != kControlTransferVendor || header.recipient != kRecipientDevice)
        return fail(STATUS_UNSUCCESSFUL);
    return vendorRequest(device, header, request);
}

// ---- HID
// ---------------------------------------------------------------------------------------------------------

Reply hidString(WDFREQUEST request, const char16_t* text) {
    std::size_t units = 0;
    while (text[units]) ++units;
    return reply(request, text, (units + 1) * sizeof(char16_t), 1);
}

// The collection information carries the vendor and product ids at bytes 6 to 9, low byte first.
// The caps reply is 32 16-bit fields, of which the first four are set.
Reply hidRequest(DeviceContext* device, WDFREQUEST request, ULONG code) {
    switch (code) {
        case kHidGetCollectionInformation: {
            std::uint8_t information[12] = {64,
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,
                                            std::uint8_t(device->vendorId),
                                            std::uint8_t(device->vendorId >> 8),
                                            std::uint8_t(device->productId),
                                            std::uint8_t(device->productId >> 8),
                                            0x34,
                                            0x12};
            return reply(request, information, sizeof information, sizeof information);
        }
        case kHidGetCaps: {
            std::uint16_t caps[32] = {};
            caps[0] = 1;       // usage
            caps[1] = 0xFF00;  // vendor-defined page
            caps[2] = 65;      // input report
            caps[3] = 33;      // output report
            return reply(request, caps, sizeof caps, sizeof caps);
        }
        case kHidGetManufacturerString:
            return fail(STATUS_UNSUCCESSFUL);  // this collection has none
        case kHidGetProductString:
            return hidString(request, u"Velmo Remote");
        case kHidGetSerialNumberString:
            return hidString(request, u"HID0001");
        default:
            return fail(STATUS_INVALID_DEVICE_REQUEST);
    }
}

// ---- The test's controls
// -------------------------------------------------------------------------------------------

// Completes a request with a full reply of 0xEE bytes.
void completeFull(WDFREQUEST request) {
    PVOID buffer;
    size_t length = 0;
    ULONG_PTR bytes = 0;
    if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 1, &buffer, &length))) {
        std::memset(buffer, 0xEE, length);
        bytes = length;
    }
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, bytes);
}

// The caller holds the lock. It returns false when completeHeld has already taken the request off
// the list.
bool takeHeld(DeviceContext* device, WDFREQUEST request) {
    for (int i = 0; i < device->heldCount; ++i)
        if (device->held[i].request == request) {
            device->held[i] = device->held[--device->heldCount];
            device->log.heldCount = static_cast<std::uint32_t>(device->heldCount);
            return true;
        }
    return false;
}

// The request may already be off the list, so takeHeld's result is not needed. It is completed as
// cancelled after the lock is released.
void EvtHeldCancel(WDFREQUEST request) {
    DeviceContext* device = contextOf(request);
    {
        Lock lock(device);
        takeHeld(device, request);
        ++device->log.cancelledCount;
    }
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// Completes the held requests that `pick` chooses: with `status`, or fully when it succeeds.
template <class Pick>
void completeHeld(DeviceContext* device, Pick pick, NTSTATUS status) {
    Held taken[kMaxHeld];
    int count = 0;
    {
        Lock lock(device);
        for (int i = 0; i < device->heldCount;) {
            if (pick(device->held[i])) {
                taken[count++] = device->held[i];
                device->held[i] = device->held[--device->heldCount];
            } else {
                ++i;
            }
        }
        device->log.heldCount = static_cast<std::uint32_t>(device->heldCount);
    }
    for (int i = 0; i < count; ++i) {
        // A request whose cancel routine runs already is the routine's to complete.
        if (taken[i].cancelable && WdfRequestUnmarkCancelable(taken[i].request) == STATUS_CANCELLED) continue;
        if (NT_SUCCESS(status))
            completeFull(taken[i].request);
        else
            WdfRequestComplete(taken[i].request, status);
    }
}

// A full list refuses the request. kHold requests get EvtHeldCancel; if marking fails, the request
// is completed as cancelled. Other modes stay pending until the timer, which every such hold
// starts again, so one firing completes them all.
void hold(DeviceContext* device, WDFREQUEST request, const fakevelmo::Quirk& quirk) {
    Lock lock(device);
    if (device->heldCount == kMaxHeld) {
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    const bool cancelable = quirk.mode == fakevelmo::kHold;
    if (cancelable && !NT_SUCCESS(WdfRequestMarkCancelableEx(request, EvtHeldCancel))) {
        WdfRequestComplete(request, STATUS_CANCELLED);
        return;
    }
    device->held[device->heldCount++] = {request, WdfRequestGetFileObject(request), cancelable};
    device->log.heldCount = static_cast<std::uint32_t>(device->heldCount);
    if (!cancelable) WdfTimerStart(device->timer, WDF_REL_TIMEOUT_IN_MS(quirk.holdMs));
}

// Completes every non-cancelable held request with a full reply of 0xEE bytes, whatever it asked
// for.
void EvtTimer(WDFTIMER timer) {
    DeviceContext* device = deviceContext(WdfTimerGetParentObject(timer));
    completeHeld(
        device, [](const Held& h) { return !h.cancelable; }, STATUS_SUCCESS);
}

// These controls change how codes are answered and expose the log. They are handled directly and
// never passed through the quirks.
Reply testControl(DeviceContext* device, WDFREQUEST request, size_t inputLength, ULONG code) {
    switch (code) {
        case fakevelmo::kSetQuirk: {
            fakevelmo::Quirk quirk;
            if (!input(request, inputLength, &quirk)) return fail(STATUS_INVALID_PARAMETER);
            Lock lock(device);
            int at = 0;
            while (at < device->quirkCount && device->quirks[at].code != quirk.code) ++at;
            // at reaches kMaxQuirks only when the code is new and the table is full.
            if (at == kMaxQuirks) return fail(STATUS_INSUFFICIENT_RESOURCES);
            device->quirks[at] = quirk;
            if (at == device->quirkCount) ++device->quirkCount;
            return {STATUS_SUCCESS, 0};
        }
        case fakevelmo::kReadLog: {
            // The log is copied under the lock, so the reply shows one consistent moment.
            fakevelmo::Log log;
            {
                Lock lock(device);
                log = device->log;
            }
            return reply(request, &log, sizeof log, sizeof log);
        }
        // Only kHold requests are released here, each with a full reply; timed holds are left to
        // the timer.
        case fakevelmo::kReleaseHeld:
            completeHeld(
                device, [](const Held& h) { return h.cancelable; }, STATUS_SUCCESS);
            return {STATUS_SUCCESS, 0};
        case fakevelmo::kSetCounters: {
            std::uint32_t counters[4];
            if (!input(request, inputLength, &counters)) return fail(STATUS_INVALID_PARAMETER);
            Lock lock(device);
            RtlCopyMemory(device->counters, counters, sizeof counters);
            return {STATUS_SUCCESS, 0};
        }
        case fakevelmo::kSetProcessingState:
        case fakevelmo::kSetExtraLatency: {
            std::uint32_t value;
            if (!input(request, inputLength, &value)) return fail(STATUS_INVALID_PARAMETER);
            Lock lock(device);
            if (code == fakevelmo::kSetExtraLatency)
                device->extraLatency = value;
            else
                device->forcedStatePlusOne = value == fakevelmo::kStateFromClients ? 0 : value + 1;
            return {STATUS_SUCCESS, 0};
        }
        default:
            return fail(STATUS_INVALID_DEVICE_REQUEST);
    }
}

// ---- Dispatch
// ------------------------------------------------------------------------------------------------------

Reply answer(DeviceContext* device, WDFREQUEST request, size_t outputLength, size_t inputLength, ULONG code) {
    const bool audioFamily = (code >> 16) == kHvAudioDeviceType;
    switch (device->personality) {
        case fakevelmo::kForeignDriver:
        case fakevelmo::kSharedClassSilent:
            return fail(STATUS_INVALID_DEVICE_REQUEST);
        case fakevelmo::kHidCollection:
            return hidRequest(device, request, code);
        case fakevelmo::kFirmwareUpdate:
            if (audioFamily) return fail(STATUS_INVALID_DEVICE_REQUEST);
            break;
        default:
            break;
    }
    switch (code) {
        case IOCTL_HVAUDIO_GET_LATENCY_INFO: {
            LatencyInfo info;
            {
                Lock lock(device);
                info = latencyOf(device);
            }
            return reply(request, &info, sizeof info, sizeof info);
        }
        case IOCTL_HVAUDIO_GET_CHANNEL_COUNTS: {
            const ChannelCounts counts{kChannels, kChannels, {}};
            return reply(request, &counts, sizeof counts, sizeof counts);
        }
        case IOCTL_HVAUDIO_SET_SAMPLE_RATE:
            return setSampleRate(device, request, inputLength, outputLength);
        case IOCTL_HVAUDIO_GET_BUFFER_CONFIG: {
            BufferConfig config;
            {
                Lock lock(device);
                config = device->bufferConfig;
            }
            return reply(request, &config, sizeof config, sizeof config);
        }
        case IOCTL_HVAUDIO_SET_BUFFER_CONFIG:
            return setBufferConfig(device, request, inputLength);
        case IOCTL_HVAUDIO_GET_NOTIFICATION:
            return getNotification(request);
        case IOCTL_HVAUDIO_GET_STATUS:
            return getStatus(device, request);
        case IOCTL_HVAUDIO_RESET_ERROR_COUNTERS:
            return resetCounters(device, request, inputLength);
        case IOCTL_HVAUDIO_REGISTER_CLIENT:
            return registerClient(device, request, inputLength);
        case IOCTL_HVAUDIO_UNREGISTER_CLIENT: {
            Lock lock(device);
            // The count never drops below zero, so an extra unregister does no harm.
            if (device->log.registeredClients) --device->log.registeredClients;
            return {STATUS_SUCCESS, 0};
        }
        case IOCTL_HVAUDIO_MAP_CLIENT_BUFFER:
            return mapClientBuffer(device, request, inputLength);
        case IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER: {
            Lock lock(device);
            device->log.mappedSize = 0;
            return {STATUS_SUCCESS, 0};
        }
        case IOCTL_HVUSB_GET_DESCRIPTOR:
            return getDescriptor(device, request, inputLength);
        case IOCTL_HVUSB_CONTROL_TRANSFER:
            return controlTransfer(device, request, inputLength, outputLength);
        case IOCTL_HVUSB_GET_DRIVER_VERSION:
            return reply(request, &kDriverVersionReply, sizeof kDriverVersionReply,
                         sizeof kDriverVersionReply);
        case IOCTL_HVUSB_DPC_LATENCY_START:
        case IOCTL_HVUSB_DPC_LATENCY_STOP: {
            Lock lock(device);
            device->log.dpcRunning = code == IOCTL_HVUSB_DPC_LATENCY_START;
            return {STATUS_SUCCESS, 0};
        }
        case IOCTL_HVUSB_DPC_LATENCY_RESET:
            return {STATUS_SUCCESS, 0};
        case IOCTL_HVUSB_DPC_LATENCY_GET_REPORT:
            return dpcReport(device, request);
        default:
            return fail(STATUS_INVALID_DEVICE_REQUEST);
    }
}

void EvtIoDeviceControl(WDFQUEUE, WDFREQUEST request, size_t outputLength, size_t inputLength, ULONG code) {
    DeviceContext* device = contextOf(request);
    // Codes whose upper 16 bits are 0x80FE are the test's controls. They bypass quirks and busy
    // refusals.
    if ((code >> 16) == 0x80FE) {
        const Reply r = testControl(device, request, inputLength, code);
        WdfRequestCompleteWithInformation(request, r.status, r.bytes);
        return;
    }
    // Without a quirk, the code is answered normally at full length.
    fakevelmo::Quirk quirk{code, fakevelmo::kAnswer, 0, fakevelmo::kNormalReply, 0};
    {
        Lock lock(device);
        for (int i = 0; i < device->quirkCount; ++i)
            if (device->quirks[i].code == code) quirk = device->quirks[i];
        // A busy refusal overrides any quirk set for the code, and each refused call uses up one
        // of busyLeft.
        if (code == device->busyCode && device->busyLeft > 0) {
            --device->busyLeft;
            quirk = {code, fakevelmo::kAnswer, device->busyStatus, fakevelmo::kNormalReply, 0};
        }
    }
    if (quirk.mode != fakevelmo::kAnswer) {
        hold(device, request, quirk);
        return;
    }
    // A refusal completes before any handler runs, so a refused request changes no state and logs
    // nothing.
    if (quirk.status != 0) {
        WdfRequestComplete(request, quirk.status);
        return;
    }
    Reply r = answer(device, request, outputLength, inputLength, code);
    // Only successful replies are cut. For example, replyLength 0 on SET_SAMPLE_RATE still changes
    // the rate but reports 0 bytes.
    if (NT_SUCCESS(r.status) && quirk.replyLength != fakevelmo::kNormalReply)
        r.bytes = std::min<ULONG_PTR>(r.bytes, quirk.replyLength);
    WdfRequestCompleteWithInformation(request, r.status, r.bytes);
}

// ---- Files and the device
// ------------------------------------------------------------------------------------------

void EvtDeviceFileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT file) {
    DeviceContext* context = deviceContext(device);
    // Every handle starts with no pending notification, even one refused just below.
    fileContext(file)->notification = 0;
    {
        Lock lock(context);
        // Opening a handle is refused like an IOCTL while kCreateRequest is the busy code and
        // refusals remain.
        if (context->busyCode == fakevelmo::kCreateRequest && context->busyLeft > 0) {
            --context->busyLeft;
            WdfRequestComplete(request, context->busyStatus);
            return;
        }
        // Handles past the list get no notifications; no test opens that many.
        if (context->fileCount < kMaxFiles) context->files[context->fileCount++] = file;
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

// Completes this handle's held requests as cancelled, then removes the handle from the
// notification list.
void EvtFileCleanup(WDFFILEOBJECT file) {
    DeviceContext* device = deviceContext(WdfFileObjectGetDevice(file));
    completeHeld(
        device, [file](const Held& h) { return h.file == file; }, STATUS_CANCELLED);
    Lock lock(device);
    for (int i = 0; i < device->fileCount; ++i)
        if (device->files[i] == file) {
            device->files[i] = device->files[--device->fileCount];
            break;
        }
}

// Falls back when the value is missing or cannot be read as a ULONG.
ULONG readValue(WDFKEY key, const char16_t* name, ULONG fallback) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    ULONG value;
    return NT_SUCCESS(WdfRegistryQueryULong(key, &text, &value)) ? value : fallback;
}

// Defaults are set first, so a missing key or value leaves them in place. By default no code is
// busy.
void readParameters(WDFDEVICE device, DeviceContext* context) {
    context->personality = fakevelmo::kAudioInterface;
    context->vendorId = velmo::kVendorId;
    context->productId = velmo::kProductId;
    context->featureLevel = 2;
    context->busyCode = 0;
    context->busyLeft = 0;
    context->busyStatus = static_cast<NTSTATUS>(fakevelmo::kRefusedForRoom);
    WDFKEY key;
    if (!NT_SUCCESS(WdfDeviceOpenRegistryKey(device, PLUGPLAY_REGKEY_DEVICE, 0x20019,
                                             WDF_NO_OBJECT_ATTRIBUTES, &key)))
        return;
    context->personality = readValue(key, fakevelmo::kPersonalityValue, context->personality);
    context->vendorId =
        static_cast<std::uint16_t>(readValue(key, fakevelmo::kVendorIdValue, context->vendorId));
    context->productId =
        static_cast<std::uint16_t>(readValue(key, fakevelmo::kProductIdValue, context->productId));
    context->featureLevel = readValue(key, fakevelmo::kFeatureLevelValue, context->featureLevel);
    context->busyCode = readValue(key, fakevelmo::kBusyCodeValue, 0);
    context->busyLeft = readValue(key, fakevelmo::kBusyCountValue, 0);
    context->busyStatus =
        static_cast<NTSTATUS>(readValue(key, fakevelmo::kBusyStatusValue, fakevelmo::kRefusedForRoom));
    WdfRegistryClose(key);
}

// Sets up file-object callbacks with a per-handle context, buffered I/O and the device context. It
// gives the device a starting rate of 48000 and starting buffer settings before any request
// arrives.
NTSTATUS EvtDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, EvtDeviceFileCreate, nullptr, EvtFileCleanup);
    WDF_OBJECT_ATTRIBUTES fileAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&fileAttributes, FileContext);
    WdfDeviceInitSetFileObjectConfig(init, &fileConfig, &fileAttributes);
    WdfDeviceInitSetIoType(init, WdfDeviceIoBuffered);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status)) return status;
    DeviceContext* context = deviceContext(device);
    readParameters(device, context);
    context->sampleRate = 48000;
    context->bufferConfig = {6, 256, 3};

    WDF_OBJECT_ATTRIBUTES childAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&childAttributes);
    // The lock and timer are parented to the device, so they are deleted with it.
    childAttributes.ParentObject = device;
    status = WdfSpinLockCreate(&childAttributes, &context->lock);
    if (!NT_SUCCESS(status)) return status;
    WDF_TIMER_CONFIG timerConfig;
    WDF_TIMER_CONFIG_INIT(&timerConfig, EvtTimer);
    status = WdfTimerCreate(&timerConfig, &childAttributes, &context->timer);
    if (!NT_SUCCESS(status)) return status;

    WDF_DEVICE_PNP_CAPABILITIES capabilities;
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&capabilities);
    capabilities.SurpriseRemovalOK = WdfTrue;
    WdfDeviceSetPnpCapabilities(device, &capabilities);

    WDF_IO_QUEUE_CONFIG queueConfig;
    // Parallel dispatch keeps held requests from blocking others, which lets requests arrive while
    // earlier ones stay pending.
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
    queueConfig.EvtIoDeviceControl = EvtIoDeviceControl;
    WDFQUEUE queue;
    status = WdfIoQueueCreate(device, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue);
    if (!NT_SUCCESS(status)) return status;
    // The audio interface, firmware-update and foreign-driver personalities publish the audio
    // class; the personalities below choose another class.
    const GUID* interfaceClass = &GUID_DEVINTERFACE_HVAUDIO;
    if (context->personality == fakevelmo::kOtherClass) interfaceClass = &kOtherInterfaceGuid;
    if (context->personality == fakevelmo::kHidCollection) interfaceClass = &kHidInterfaceGuid;
    if (context->personality == fakevelmo::kSharedClass ||
        context->personality == fakevelmo::kSharedClassSilent)
        interfaceClass = &kSharedInterfaceGuid;
    return WdfDeviceCreateDeviceInterface(device, interfaceClass, nullptr);
}

}  // namespace

DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, EvtDeviceAdd);
    // The driver registers EvtDeviceAdd and its pool tag with the framework.
    config.DriverPoolTag = kTag;
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}
