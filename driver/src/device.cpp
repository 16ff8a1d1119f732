#include "device.h"

#include "debug_print.h"
#include "device_context.h"
#include "interlocked_pointer.h"
#include "status_names.h"

#include <thread>

namespace {

// A callback's hold on the class object of a framework device. The release-hardware callback
// takes the object out of the context and deletes it once no callback holds it any more.
class DeviceUse {
public:
    explicit DeviceUse(WDFDEVICE device) : context_(device ? WdfObjectGet_tDevicePtr(device) : nullptr) {
        if (!context_) return;
        InterlockedIncrement(&context_->users);
        object_ = readPointerFenced(context_->device);
        if (!object_) release();
    }
    ~DeviceUse() { release(); }
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

    explicit operator bool() const { return object_ != nullptr; }
    Device* operator->() const { return object_; }
    Device* get() const { return object_; }
    tDevicePtr* context() const { return context_; }

    void release() {
        if (context_) InterlockedDecrement(&context_->users);
        context_ = nullptr;
        object_ = nullptr;
    }

private:
    tDevicePtr* context_;
    Device* object_ = nullptr;
};

}  // namespace

Device::Device() : device_(nullptr) {}

Device::~Device() {
    // A device whose init failed keeps its framework device until the framework deletes it; it
    // must not lead there.
    if (device_) {
        tDevicePtr* context = WdfObjectGet_tDevicePtr(device_);
        Device* self = this;
        if (context) compareExchangePointer(context->device, static_cast<Device*>(nullptr), self);
    }
}

Device* Device::fromHandle(WDFDEVICE device) {
    tDevicePtr* context = device ? WdfObjectGet_tDevicePtr(device) : nullptr;
    return context ? readPointerFenced(context->device) : nullptr;
}

NTSTATUS Device::init(PWDFDEVICE_INIT deviceInit) {
    WDF_PNPPOWER_EVENT_CALLBACKS pnpPowerCallbacks;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnpPowerCallbacks);
    pnpPowerCallbacks.EvtDeviceD0Entry = DispatchDeviceD0Entry;
    pnpPowerCallbacks.EvtDeviceD0Exit = DispatchDeviceD0Exit;
    pnpPowerCallbacks.EvtDevicePrepareHardware = DispatchPrepareHardware;
    pnpPowerCallbacks.EvtDeviceReleaseHardware = DispatchReleaseHardware;
    pnpPowerCallbacks.EvtDeviceSelfManagedIoCleanup = DispatchSelfManagedIoCleanup;
    pnpPowerCallbacks.EvtDeviceSelfManagedIoFlush = DispatchSelfManagedIoFlush;
    pnpPowerCallbacks.EvtDeviceSelfManagedIoInit = DispatchSelfManagedIoInit;
    pnpPowerCallbacks.EvtDeviceSelfManagedIoSuspend = DispatchSelfManagedIoSuspend;
    pnpPowerCallbacks.EvtDeviceSelfManagedIoRestart = DispatchSelfManagedIoRestart;
    WdfDeviceInitSetPnpPowerEventCallbacks(deviceInit, &pnpPowerCallbacks);

    WDF_OBJECT_ATTRIBUTES requestAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&requestAttributes);
    initRequestAttributes(&requestAttributes);
    WdfDeviceInitSetRequestAttributes(deviceInit, &requestAttributes);

    WDF_FILEOBJECT_CONFIG fileConfig;
    WDF_FILEOBJECT_CONFIG_INIT(&fileConfig, DispatchFileCreate, DispatchFileClose, DispatchFileCleanup);
    fileConfig.FileObjectClass = WdfFileObjectWdfCannotUseFsContexts;
    WDF_OBJECT_ATTRIBUTES fileAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&fileAttributes);
    initFileObjectAttributes(&fileAttributes);
    WdfDeviceInitSetFileObjectConfig(deviceInit, &fileConfig, &fileAttributes);

    WdfDeviceInitSetIoType(deviceInit, WdfDeviceIoDirect);

    WDF_OBJECT_ATTRIBUTES deviceAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&deviceAttributes, tDevicePtr);
    NTSTATUS status = WdfDeviceCreate(&deviceInit, &deviceAttributes, &device_);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("Device::init: DeviceCreate() failed with status %X (%s)!\n", status,
                       getStatusName(status));
        device_ = nullptr;
        return status;
    }
    exchangePointer(WdfObjectGet_tDevicePtr(device_)->device, static_cast<Device*>(this));

    WDF_DEVICE_PNP_CAPABILITIES capabilities;
    WDF_DEVICE_PNP_CAPABILITIES_INIT(&capabilities);
    capabilities.SurpriseRemovalOK = WdfTrue;
    WdfDeviceSetPnpCapabilities(device_, &capabilities);

    const GUID interfaceGuid = getInterfaceGuid();
    if (!(interfaceGuid == GUID{})) {
        WDF_IO_QUEUE_CONFIG queueConfig;
        WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queueConfig, WdfIoQueueDispatchParallel);
        queueConfig.EvtIoDeviceControl = DispatchIoDeviceControl;
        queueConfig.EvtIoCanceledOnQueue = DispatchIoCanceledOnQueue;
        WDFQUEUE queue;
        status = WdfIoQueueCreate(device_, &queueConfig, WDF_NO_OBJECT_ATTRIBUTES, &queue);
        if (!NT_SUCCESS(status)) {
            HV_DEBUG_PRINT("Device::init: IoQueueCreate() failed with status %X (%s)!\n", status,
                           getStatusName(status));
            return status;
        }
        status = WdfDeviceCreateDeviceInterface(device_, &interfaceGuid, nullptr);
        if (!NT_SUCCESS(status)) {
            HV_DEBUG_PRINT("Device::init: CreateDeviceInterface() failed with status %X (%s)!\n", status,
                           getStatusName(status));
            return status;
        }
    }

    return dpcLatencyCheck_.init(device_);
}

NTSTATUS Device::prepareHardware(WDFCMRESLIST, WDFCMRESLIST) {
    return STATUS_SUCCESS;
}

NTSTATUS Device::releaseHardware(WDFCMRESLIST) {
    return STATUS_SUCCESS;
}

NTSTATUS Device::deviceD0Entry(WDF_POWER_DEVICE_STATE) {
    return STATUS_SUCCESS;
}

NTSTATUS Device::deviceD0Exit(WDF_POWER_DEVICE_STATE) {
    return STATUS_SUCCESS;
}

void Device::initRequestAttributes(PWDF_OBJECT_ATTRIBUTES) {}

void Device::initFileObjectAttributes(PWDF_OBJECT_ATTRIBUTES) {}

void Device::ioDeviceControl(WDFQUEUE, WDFREQUEST request, size_t outputBufferLength,
                             size_t inputBufferLength, ULONG ioControlCode) {
    if (dpcLatencyCheck_.ioDeviceControl(request, outputBufferLength, inputBufferLength, ioControlCode))
        return;
    WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
}

void Device::ioCanceledOnQueue(WDFQUEUE, WDFREQUEST request) {
    WdfRequestComplete(request, STATUS_CANCELLED);
}

GUID Device::getInterfaceGuid() {
    return GUID{};
}

void Device::fileCreate(WDFREQUEST request, WDFFILEOBJECT) {
    WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
}

void Device::fileCleanup(WDFFILEOBJECT) {}

void Device::fileClose(WDFFILEOBJECT) {}

NTSTATUS Device::selfManagedIoInit() {
    return STATUS_SUCCESS;
}

NTSTATUS Device::selfManagedIoSuspend() {
    dpcLatencyCheck_.stop();
    return STATUS_SUCCESS;
}

NTSTATUS Device::selfManagedIoRestart() {
    return STATUS_SUCCESS;
}

void Device::selfManagedIoFlush() {}

void Device::selfManagedIoCleanup() {}

// ---- Framework callbacks ------------------------------------------------------------------------

NTSTATUS Device::DispatchDeviceD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState) {
    DeviceUse object(device);
    return object ? object->deviceD0Entry(previousState) : STATUS_INVALID_PARAMETER;
}

NTSTATUS Device::DispatchDeviceD0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState) {
    DeviceUse object(device);
    return object ? object->deviceD0Exit(targetState) : STATUS_INVALID_PARAMETER;
}

NTSTATUS Device::DispatchPrepareHardware(WDFDEVICE device, WDFCMRESLIST resourcesRaw,
                                         WDFCMRESLIST resourcesTranslated) {
    DeviceUse object(device);
    return object ? object->prepareHardware(resourcesRaw, resourcesTranslated) : STATUS_INVALID_PARAMETER;
}

NTSTATUS Device::DispatchReleaseHardware(WDFDEVICE device, WDFCMRESLIST resourcesTranslated) {
    DeviceUse object(device);
    if (!object) return STATUS_INVALID_PARAMETER;
    Device* released = object.get();
    tDevicePtr* context = object.context();
    const NTSTATUS status = released->releaseHardware(resourcesTranslated);
    // From here on callbacks find no object; the few that may still hold it (file callbacks of a
    // handle closing during a removal) are short, so wait for them before the object goes.
    exchangePointer(context->device, static_cast<Device*>(nullptr));
    object.release();
    while (InterlockedCompareExchange(&context->users, 0, 0) != 0) std::this_thread::yield();
    delete released;
    return status;
}

NTSTATUS Device::DispatchSelfManagedIoInit(WDFDEVICE device) {
    DeviceUse object(device);
    return object ? object->selfManagedIoInit() : STATUS_INVALID_PARAMETER;
}

NTSTATUS Device::DispatchSelfManagedIoSuspend(WDFDEVICE device) {
    DeviceUse object(device);
    return object ? object->selfManagedIoSuspend() : STATUS_INVALID_PARAMETER;
}

NTSTATUS Device::DispatchSelfManagedIoRestart(WDFDEVICE device) {
    DeviceUse object(device);
    return object ? object->selfManagedIoRestart() : STATUS_INVALID_PARAMETER;
}

void Device::DispatchSelfManagedIoFlush(WDFDEVICE device) {
    DeviceUse object(device);
    if (object) object->selfManagedIoFlush();
}

void Device::DispatchSelfManagedIoCleanup(WDFDEVICE device) {
    DeviceUse object(device);
    if (object) object->selfManagedIoCleanup();
}

void Device::DispatchFileCreate(WDFDEVICE device, WDFREQUEST request, WDFFILEOBJECT fileObject) {
    DeviceUse object(WdfFileObjectGetDevice(fileObject));
    (void)device;
    // A create nobody completes would leave the opener waiting for ever.
    if (!object) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    object->fileCreate(request, fileObject);
}

void Device::DispatchFileCleanup(WDFFILEOBJECT fileObject) {
    DeviceUse object(WdfFileObjectGetDevice(fileObject));
    if (object) object->fileCleanup(fileObject);
}

void Device::DispatchFileClose(WDFFILEOBJECT fileObject) {
    DeviceUse object(WdfFileObjectGetDevice(fileObject));
    if (object) object->fileClose(fileObject);
}

void Device::DispatchIoDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                     size_t inputBufferLength, ULONG ioControlCode) {
    DeviceUse object(WdfIoQueueGetDevice(queue));
    // Likewise, a request must be completed even when nothing is left to serve it.
    if (!object) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    object->ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
}

void Device::DispatchIoCanceledOnQueue(WDFQUEUE queue, WDFREQUEST request) {
    DeviceUse object(WdfIoQueueGetDevice(queue));
    if (!object) return WdfRequestComplete(request, STATUS_CANCELLED);
    object->ioCanceledOnQueue(queue, request);
}
