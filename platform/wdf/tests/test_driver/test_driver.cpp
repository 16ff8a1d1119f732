// A small driver for the framework's own tests: one device interface, a parallel power-managed
// default queue, file objects with their own pool memory, pended cancelable requests, user events
// (signalled at once or from a timer) and user memory (written through an MDL). It reports the
// framework's callbacks as "hvtest: <event>" lines of debug output.
#include <wdf/wdf.h>

#include "test_driver_protocol.h"

namespace {

constexpr ULONG kTag = makePoolTag("TDrv");
constexpr ULONG kComponent = 77;
constexpr int kMaxPended = 64;

struct DeviceContext {
    WDFSPINLOCK lock;
    WDFTIMER timer;
    void* hardware;      // pool memory from prepare to release hardware
    PKEVENT timerEvent;  // referenced while the timer is armed
    LONG openFiles;
    KEVENT released;  // set by kReleaseHeld
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceContext, deviceContext)

struct FileContext {
    void* block;                // pool memory from create to close
    LARGE_INTEGER cleanupHold;  // relative, 0: none
    int pendedCount;
    WDFREQUEST pended[kMaxPended];
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(FileContext, fileContext)

// Set by kReleaseHeld on any device: a held cleanup's device may be going, its requests refused.
KEVENT cleanupsReleased;

void report(const char* event) {
    DbgPrintEx(kComponent, DPFLTR_ERROR_LEVEL, "hvtest: %s\n", event);
}

void reportStatus(const char* event, NTSTATUS status) {
    DbgPrintEx(kComponent, DPFLTR_ERROR_LEVEL, "hvtest: %s %08X\n", event, static_cast<unsigned>(status));
}

DeviceContext* contextOfRequest(WDFREQUEST request) {
    return deviceContext(WdfFileObjectGetDevice(WdfRequestGetFileObject(request)));
}

// ---- Pended requests
// -----------------------------------------------------------------------------------------

bool takePended(FileContext* file, WDFREQUEST request) {
    for (int i = 0; i < file->pendedCount; ++i)
        if (file->pended[i] == request) {
            file->pended[i] = file->pended[--file->pendedCount];
            return true;
        }
    return false;
}

void EvtRequestCancel(WDFREQUEST request) {
    DeviceContext* device = contextOfRequest(request);
    FileContext* file = fileContext(WdfRequestGetFileObject(request));
    // The routine owns the request now, whoever else had it in hand (an unmark fails for them).
    WdfSpinLockAcquire(device->lock);
    takePended(file, request);
    WdfSpinLockRelease(device->lock);
    report("request-cancel");
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// Completes every pended request of a file object that is still cancelable.
int completePended(DeviceContext* device, FileContext* file, NTSTATUS status, bool withCount) {
    WDFREQUEST taken[kMaxPended];
    int count = 0;
    WdfSpinLockAcquire(device->lock);
    while (file->pendedCount > 0) taken[count++] = file->pended[--file->pendedCount];
    WdfSpinLockRelease(device->lock);
    int completed = 0;
    for (int i = 0; i < count; ++i) {
        // A request whose cancel routine runs already is the routine's to complete.
        if (WdfRequestUnmarkCancelable(taken[i]) == STATUS_CANCELLED) continue;
        ULONG_PTR information = 0;
        if (withCount) {
            PVOID out;
            if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(taken[i], 4, &out, nullptr))) {
                ULONG value = static_cast<ULONG>(count);
                RtlCopyMemory(out, &value, 4);
                information = 4;
            }
        }
        WdfRequestCompleteWithInformation(taken[i], status, information);
        ++completed;
    }
    return completed;
}

// ---- Requests
// ------------------------------------------------------------------------------------------------

void handleEcho(WDFREQUEST request, size_t inputLength) {
    PVOID input;
    PVOID output;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 1, &input, nullptr);
    if (NT_SUCCESS(status)) status = WdfRequestRetrieveOutputBuffer(request, inputLength, &output, nullptr);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    // Input and output share the system buffer: read each byte before writing it.
    auto* in = static_cast<UCHAR*>(input);
    auto* out = static_cast<UCHAR*>(output);
    for (size_t i = 0; i < inputLength; ++i) out[i] = static_cast<UCHAR>(~in[i]);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, inputLength);
}

void handleInfo(WDFREQUEST request, size_t inputLength) {
    PVOID output;
    NTSTATUS status =
        WdfRequestRetrieveOutputBuffer(request, sizeof(hv::wdfhost::test::Info), &output, nullptr);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    hv::wdfhost::test::Info info{};
    if (inputLength) {
        PVOID input;
        if (NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, 1, &input, nullptr)))
            info.sameBuffer = input == output;
    }
    info.is32Bit = WdfRequestIsFrom32BitProcess(request);
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    info.openFiles = static_cast<std::uint32_t>(deviceContext(WdfFileObjectGetDevice(file))->openFiles);
    if (PUNICODE_STRING name = WdfFileObjectGetFileName(file)) {
        info.fileNameUnits = name->Length / 2;
        for (USHORT i = 0; i < name->Length / 2 && i < 32; ++i) info.fileName[i] = name->Buffer[i];
    }
    RtlCopyMemory(output, &info, sizeof info);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof info);
}

void handlePend(WDFREQUEST request) {
    DeviceContext* device = contextOfRequest(request);
    FileContext* file = fileContext(WdfRequestGetFileObject(request));
    WdfSpinLockAcquire(device->lock);
    if (file->pendedCount == kMaxPended) {
        WdfSpinLockRelease(device->lock);
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    NTSTATUS status = WdfRequestMarkCancelableEx(request, EvtRequestCancel);
    if (NT_SUCCESS(status)) file->pended[file->pendedCount++] = request;
    WdfSpinLockRelease(device->lock);
    report("pend");
    if (!NT_SUCCESS(status)) WdfRequestComplete(request, status);  // cancelled before it was parked
}

NTSTATUS referenceEvent(WDFREQUEST request, size_t inputLength, std::uint64_t handleValue, PKEVENT* event) {
    (void)inputLength;
    PVOID object;
    NTSTATUS status =
        ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handleValue)),
                                  EVENT_ALL_ACCESS, *ExEventObjectType, UserMode, &object, nullptr);
    (void)request;
    if (NT_SUCCESS(status)) *event = static_cast<PKEVENT>(object);
    return status;
}

void handleSignalEvent(WDFREQUEST request, size_t inputLength) {
    // 64-bit callers pass an 8-byte handle; 32-bit callers 4 bytes, widened with their sign.
    bool from32Bit = WdfRequestIsFrom32BitProcess(request);
    size_t expected = from32Bit ? 4 : 8;
    if (inputLength != expected) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, expected, &input, nullptr);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    std::uint64_t handle;
    if (from32Bit) {
        std::int32_t value;
        RtlCopyMemory(&value, input, 4);
        handle = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else {
        RtlCopyMemory(&handle, input, 8);
    }
    PKEVENT event;
    status = referenceEvent(request, inputLength, handle, &event);
    if (NT_SUCCESS(status)) {
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        ObDereferenceObject(event);
    }
    reportStatus("signal-event", status);
    WdfRequestComplete(request, status);
}

void handleWriteMemory(WDFREQUEST request) {
    PVOID input;
    NTSTATUS status =
        WdfRequestRetrieveInputBuffer(request, sizeof(hv::wdfhost::test::WriteMemory), &input, nullptr);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    hv::wdfhost::test::WriteMemory args;
    RtlCopyMemory(&args, input, sizeof args);
    if (args.length == 0) {
        WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        return;
    }
    PMDL mdl = IoAllocateMdl(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(args.address)), args.length,
                             FALSE, FALSE, nullptr);
    if (!mdl) {
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    try {
        MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
    } catch (const hv::wdf::StructuredException& exception) {
        IoFreeMdl(mdl);
        reportStatus("probe-failed", exception.code());
        WdfRequestComplete(request, exception.code());
        return;
    }
    auto* memory =
        static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority | MdlMappingNoExecute));
    if (!memory) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    ULONG before = 0;
    if (args.length >= 4) RtlCopyMemory(&before, memory, 4);
    RtlFillMemory(memory, args.length, static_cast<UCHAR>(args.pattern));
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    ULONG_PTR information = 0;
    PVOID output;
    if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, 4, &output, nullptr))) {
        RtlCopyMemory(output, &before, 4);
        information = 4;
    }
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, information);
}

void dropTimerEvent(DeviceContext* device) {
    WdfSpinLockAcquire(device->lock);
    PKEVENT event = device->timerEvent;
    device->timerEvent = nullptr;
    WdfSpinLockRelease(device->lock);
    if (event) ObDereferenceObject(event);
}

void handleTimerSignal(WDFREQUEST request) {
    PVOID input;
    NTSTATUS status =
        WdfRequestRetrieveInputBuffer(request, sizeof(hv::wdfhost::test::TimerSignal), &input, nullptr);
    if (!NT_SUCCESS(status)) {
        WdfRequestComplete(request, status);
        return;
    }
    hv::wdfhost::test::TimerSignal args;
    RtlCopyMemory(&args, input, sizeof args);
    PKEVENT event;
    status = referenceEvent(request, sizeof args, args.event, &event);
    if (NT_SUCCESS(status)) {
        DeviceContext* device = contextOfRequest(request);
        WdfTimerStop(device->timer, TRUE);
        dropTimerEvent(device);
        WdfSpinLockAcquire(device->lock);
        device->timerEvent = event;
        WdfSpinLockRelease(device->lock);
        WdfTimerStart(device->timer, WDF_REL_TIMEOUT_IN_MS(args.delayMs));
    }
    WdfRequestComplete(request, status);
}

void EvtTimer(WDFTIMER timer) {
    DeviceContext* device = deviceContext(WdfTimerGetParentObject(timer));
    WdfSpinLockAcquire(device->lock);
    PKEVENT event = device->timerEvent;
    device->timerEvent = nullptr;
    WdfSpinLockRelease(device->lock);
    report("timer");
    if (event) {
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        ObDereferenceObject(event);
    }
}

// The time a request's input names, in milliseconds, as a relative kernel time-out.
NTSTATUS relativeTimeoutOf(WDFREQUEST request, LARGE_INTEGER* timeout) {
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr);
    if (!NT_SUCCESS(status)) return status;
    ULONG ms;
    RtlCopyMemory(&ms, input, sizeof ms);
    timeout->QuadPart = WDF_REL_TIMEOUT_IN_MS(ms);
    return STATUS_SUCCESS;
}

void handleSleep(WDFREQUEST request) {
    LARGE_INTEGER interval;
    NTSTATUS status = relativeTimeoutOf(request, &interval);
    if (NT_SUCCESS(status)) {
        report("sleeping");
        status = KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
    WdfRequestComplete(request, status);
}

void handleHold(WDFREQUEST request) {
    LARGE_INTEGER timeout;
    NTSTATUS status = relativeTimeoutOf(request, &timeout);
    if (NT_SUCCESS(status)) {
        report("holding");
        status = KeWaitForSingleObject(&contextOfRequest(request)->released, Executive, KernelMode, FALSE,
                                       &timeout);
        report("hold-ended");
    }
    WdfRequestComplete(request, status);
}

void EvtIoDeviceControl(WDFQUEUE, WDFREQUEST request, size_t, size_t inputLength, ULONG code) {
    switch (code) {
        case hv::wdfhost::test::kEcho:
            return handleEcho(request, inputLength);
        case hv::wdfhost::test::kInfo:
        case hv::wdfhost::test::kInfoDirect:
            return handleInfo(request, inputLength);
        case hv::wdfhost::test::kPend:
            return handlePend(request);
        case hv::wdfhost::test::kCompletePending: {
            DeviceContext* device = contextOfRequest(request);
            completePended(device, fileContext(WdfRequestGetFileObject(request)), STATUS_SUCCESS, true);
            WdfRequestComplete(request, STATUS_SUCCESS);
            return;
        }
        case hv::wdfhost::test::kSignalEvent:
            return handleSignalEvent(request, inputLength);
        case hv::wdfhost::test::kWriteMemory:
            return handleWriteMemory(request);
        case hv::wdfhost::test::kTimerSignal:
            return handleTimerSignal(request);
        case hv::wdfhost::test::kSleep:
            return handleSleep(request);
        case hv::wdfhost::test::kHold:
            return handleHold(request);
        case hv::wdfhost::test::kHoldCleanup: {
            LARGE_INTEGER hold;
            NTSTATUS status = relativeTimeoutOf(request, &hold);
            if (NT_SUCCESS(status)) fileContext(WdfRequestGetFileObject(request))->cleanupHold = hold;
            WdfRequestComplete(request, status);
            return;
        }
        case hv::wdfhost::test::kReleaseHeld:
            KeSetEvent(&contextOfRequest(request)->released, IO_NO_INCREMENT, FALSE);
            KeSetEvent(&cleanupsReleased, IO_NO_INCREMENT, FALSE);
            WdfRequestComplete(request, STATUS_SUCCESS);
            return;
        default:
            WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
    }
}

void EvtIoCanceledOnQueue(WDFQUEUE, WDFREQUEST request) {
    report("canceled-on-queue");
    WdfRequestComplete(request, STATUS_CANCELLED);
}

// ---- Files
// ---------------------------------------------------------------------------------------------------

void EvtDeviceFileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT fileObject) {
    PUNICODE_STRING name = WdfFileObjectGetFileName(fileObject);
    static const WCHAR refuse[] = u"\\refuse";
    if (name && name->Length == sizeof refuse - 2 && RtlEqualMemory(name->Buffer, refuse, name->Length)) {
        report("create-refused");
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
        return;
    }
    FileContext* file = fileContext(fileObject);
    file->block = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kTag);
    if (!file->block) {
        WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
        return;
    }
    InterlockedIncrement(&deviceContext(device)->openFiles);
    report("create");
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void EvtFileCleanup(WDFFILEOBJECT fileObject) {
    DeviceContext* device = deviceContext(WdfFileObjectGetDevice(fileObject));
    FileContext* file = fileContext(fileObject);
    if (file->cleanupHold.QuadPart != 0) {
        report("cleanup-holding");
        KeWaitForSingleObject(&cleanupsReleased, Executive, KernelMode, FALSE, &file->cleanupHold);
    }
    completePended(device, file, STATUS_CANCELLED, false);
    report("cleanup");
}

void EvtFileClose(WDFFILEOBJECT fileObject) {
    FileContext* file = fileContext(fileObject);
    if (file->block) {
        ExFreePoolWithTag(file->block, kTag);
        file->block = nullptr;
        InterlockedDecrement(&deviceContext(WdfFileObjectGetDevice(fileObject))->openFiles);
    }
    report("close");
}

// ---- PnP and power
// -------------------------------------------------------------------------------------------

NTSTATUS EvtPrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST) {
    deviceContext(device)->hardware = ExAllocatePoolWithTag(NonPagedPoolNx, 256, kTag);
    report("prepare-hardware");
    return deviceContext(device)->hardware ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS EvtReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
    DeviceContext* context = deviceContext(device);
    WdfTimerStop(context->timer, TRUE);
    dropTimerEvent(context);
    if (context->hardware) ExFreePoolWithTag(context->hardware, kTag);
    context->hardware = nullptr;
    report("release-hardware");
    return STATUS_SUCCESS;
}

NTSTATUS EvtD0Entry(WDFDEVICE, WDF_POWER_DEVICE_STATE previous) {
    report(previous == WdfPowerDeviceD3Final ? "d0-entry-from-d3final" : "d0-entry-from-d3");
    return STATUS_SUCCESS;
}

NTSTATUS EvtD0Exit(WDFDEVICE, WDF_POWER_DEVICE_STATE target) {
    report(target == WdfPowerDeviceD3Final ? "d0-exit-to-d3final" : "d0-exit-to-d3");
    return STATUS_SUCCESS;
}

NTSTATUS EvtSelfManagedIoInit(WDFDEVICE) {
    report("smio-init");
    return STATUS_SUCCESS;
}
NTSTATUS EvtSelfManagedIoSuspend(WDFDEVICE) {
    report("smio-suspend");
    return STATUS_SUCCESS;
}
NTSTATUS EvtSelfManagedIoRestart(WDFDEVICE) {
    report("smio-restart");
    return STATUS_SUCCESS;
}
void EvtSelfManagedIoFlush(WDFDEVICE) {
    report("smio-flush");
}
void EvtSelfManagedIoCleanup(WDFDEVICE) {
    report("smio-cleanup");
}
void EvtSurpriseRemoval(WDFDEVICE) {
    report("surprise-removal");
}

NTSTATUS EvtDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDevicePrepareHardware = EvtPrepareHardware;
    pnp.EvtDeviceReleaseHardware = EvtReleaseHardware;
    pnp.EvtDeviceD0Entry = EvtD0Entry;
    pnp.EvtDeviceD0Exit = EvtD0Exit;
    pnp.EvtDeviceSelfManagedIoInit = EvtSelfManagedIoInit;
    pnp.EvtDeviceSelfManagedIoSuspend = EvtSelfManagedIoSuspend;
    pnp.EvtDeviceSelfManagedIoRestart = EvtSelfManagedIoRestart;
    pnp.EvtDeviceSelfManagedIoFlush = EvtSelfManagedIoFlush;
    pnp.EvtDeviceSelfManagedIoCleanup = EvtSelfManagedIoCleanup;
    pnp.EvtDeviceSurpriseRemoval = EvtSurpriseRemoval;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);

    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, EvtDeviceFileCreate, EvtFileClose, EvtFileCleanup);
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
    KeInitializeEvent(&context->released, NotificationEvent, FALSE);

    WDF_OBJECT_ATTRIBUTES childAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&childAttributes);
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
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
    queueConfig.EvtIoDeviceControl = EvtIoDeviceControl;
    queueConfig.EvtIoCanceledOnQueue = EvtIoCanceledOnQueue;
    WDFQUEUE queue;
    status = WdfIoQueueCreate(device, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue);
    if (!NT_SUCCESS(status)) return status;
    status = WdfDeviceCreateDeviceInterface(device, &hv::wdfhost::test::kInterfaceGuid, nullptr);
    report("add");
    return status;
}

void EvtDriverUnload(WDFDRIVER) {
    report("unload");
}

}  // namespace

DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, EvtDeviceAdd);
    config.EvtDriverUnload = EvtDriverUnload;
    config.DriverPoolTag = kTag;
    KeInitializeEvent(&cleanupsReleased, NotificationEvent, FALSE);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}
