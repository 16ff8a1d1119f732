// The PnP and power sequence of a device, in the framework's order:
//   start:    prepare hardware, D0 entry, queues started, self-managed I/O init, children
//   suspend:  queues stopped (holding), self-managed I/O suspend, D0 exit (D3)
//   resume:   D0 entry, queues started, self-managed I/O restart
//   removal:  [surprise removal], queues stopped, self-managed I/O suspend, D0 exit (D3 final),
//             release hardware, queues purged, self-managed I/O flush, children removed;
//             after the last handle closed: self-managed I/O cleanup and deletion.
#include <wdf/internal/fx_device.h>

namespace hv::wdf {
namespace {

const char* powerStateName(WDF_POWER_DEVICE_STATE state) {
    switch (state) {
        case WdfPowerDeviceD0:
            return "D0";
        case WdfPowerDeviceD3:
            return "D3";
        case WdfPowerDeviceD3Final:
            return "D3Final";
        default:
            return "D?";
    }
}

}  // namespace

NTSTATUS FxDevice::callD0Entry(WDF_POWER_DEVICE_STATE previous) {
    NTSTATUS status = STATUS_SUCCESS;
    if (init_.pnp.EvtDeviceD0Entry) status = init_.pnp.EvtDeviceD0Entry(handleAs<WDFDEVICE>(), previous);
    frameworkLog("device %p: D0 entry from %s -> %s", static_cast<void*>(this), powerStateName(previous),
                 ntStatusText(status));
    if (NT_SUCCESS(status)) inD0_ = true;
    return status;
}

// Stops the power-managed queues, suspends self-managed I/O and leaves D0. A failing D0 exit is
// logged only: the device leaves D0 regardless.
void FxDevice::leaveD0(WDF_POWER_DEVICE_STATE target) {
    WDFDEVICE device = handleAs<WDFDEVICE>();
    powerDownQueues();
    if (selfManagedIoRunning_) {
        NTSTATUS status = STATUS_SUCCESS;
        if (init_.pnp.EvtDeviceSelfManagedIoSuspend) status = init_.pnp.EvtDeviceSelfManagedIoSuspend(device);
        frameworkLog("device %p: self-managed I/O suspend -> %s", static_cast<void*>(this),
                     ntStatusText(status));
        selfManagedIoRunning_ = false;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (init_.pnp.EvtDeviceD0Exit) status = init_.pnp.EvtDeviceD0Exit(device, target);
    frameworkLog("device %p: D0 exit to %s -> %s", static_cast<void*>(this), powerStateName(target),
                 ntStatusText(status));
    inD0_ = false;
}

void FxDevice::powerDownQueues() {
    for (FxQueue* queue : queues())
        if (queue->powerManaged()) queue->stop(true);
}

void FxDevice::powerUpQueues() {
    for (FxQueue* queue : queues()) queue->start();
}

NTSTATUS FxDevice::start() {
    requireIrqlAtMost(PASSIVE_LEVEL, "device start");
    if (pnpState_ != PnpState::Added) return STATUS_INVALID_DEVICE_STATE;
    WDFDEVICE device = handleAs<WDFDEVICE>();
    if (!resourcesRaw_) {
        // The resource lists of a USB device are empty; the driver only receives their handles.
        auto* raw = new FxObject(ObjectType::ResourceList, this);
        raw->registerObject();
        auto* translated = new FxObject(ObjectType::ResourceList, this);
        translated->registerObject();
        resourcesRaw_ = raw->handleAs<WDFCMRESLIST>();
        resourcesTranslated_ = translated->handleAs<WDFCMRESLIST>();
    }
    hardwarePrepared_ = true;  // release hardware follows even a failed prepare
    NTSTATUS status = STATUS_SUCCESS;
    if (init_.pnp.EvtDevicePrepareHardware)
        status = init_.pnp.EvtDevicePrepareHardware(device, resourcesRaw_, resourcesTranslated_);
    frameworkLog("device %p: prepare hardware -> %s", static_cast<void*>(this), ntStatusText(status));
    if (NT_SUCCESS(status)) status = callD0Entry(WdfPowerDeviceD3Final);
    if (NT_SUCCESS(status)) {
        powerUpQueues();
        selfManagedIoStarted_ = true;
        if (init_.pnp.EvtDeviceSelfManagedIoInit) status = init_.pnp.EvtDeviceSelfManagedIoInit(device);
        frameworkLog("device %p: self-managed I/O init -> %s", static_cast<void*>(this),
                     ntStatusText(status));
        selfManagedIoRunning_ = NT_SUCCESS(status);
    }
    if (!NT_SUCCESS(status)) {
        takeDown(false);
        pnpState_ = PnpState::Removed;
        return status;
    }
    pnpState_ = PnpState::Started;
    for (FxDevice* child : children())
        if (child->pnpState_ == PnpState::Added) child->start();
    return STATUS_SUCCESS;
}

NTSTATUS FxDevice::suspend() {
    requireIrqlAtMost(PASSIVE_LEVEL, "device suspend");
    if (pnpState_ != PnpState::Started || !inD0_) return STATUS_INVALID_DEVICE_STATE;
    leaveD0(WdfPowerDeviceD3);
    if (bus_) bus_->onPowerDown();
    return STATUS_SUCCESS;
}

NTSTATUS FxDevice::resume() {
    requireIrqlAtMost(PASSIVE_LEVEL, "device resume");
    if (pnpState_ != PnpState::Started || inD0_) return STATUS_INVALID_DEVICE_STATE;
    if (bus_) bus_->onPowerUp();
    NTSTATUS status = callD0Entry(WdfPowerDeviceD3);
    if (!NT_SUCCESS(status)) return status;
    powerUpQueues();
    if (selfManagedIoStarted_) {
        NTSTATUS restart = STATUS_SUCCESS;
        if (init_.pnp.EvtDeviceSelfManagedIoRestart)
            restart = init_.pnp.EvtDeviceSelfManagedIoRestart(handleAs<WDFDEVICE>());
        frameworkLog("device %p: self-managed I/O restart -> %s", static_cast<void*>(this),
                     ntStatusText(restart));
        selfManagedIoRunning_ = NT_SUCCESS(restart);
    }
    return STATUS_SUCCESS;
}

void FxDevice::takeDown(bool) {
    WDFDEVICE device = handleAs<WDFDEVICE>();
    if (inD0_) leaveD0(WdfPowerDeviceD3Final);
    if (hardwarePrepared_) {
        NTSTATUS status = STATUS_SUCCESS;
        if (init_.pnp.EvtDeviceReleaseHardware)
            status = init_.pnp.EvtDeviceReleaseHardware(device, resourcesTranslated_);
        frameworkLog("device %p: release hardware -> %s", static_cast<void*>(this), ntStatusText(status));
        hardwarePrepared_ = false;
    }
    for (FxQueue* queue : queues()) queue->purge(false);
    if (selfManagedIoStarted_ && init_.pnp.EvtDeviceSelfManagedIoFlush) {
        init_.pnp.EvtDeviceSelfManagedIoFlush(device);
        frameworkLog("device %p: self-managed I/O flush", static_cast<void*>(this));
    }
    removeChildren();
}

void FxDevice::surpriseRemove(bool surprise) {
    requireIrqlAtMost(PASSIVE_LEVEL, "device removal");
    if (pnpState_ == PnpState::Removing || pnpState_ == PnpState::Removed) return;
    bool wasStarted = pnpState_ == PnpState::Started;
    pnpState_ = PnpState::Removing;
    if (surprise && wasStarted && init_.pnp.EvtDeviceSurpriseRemoval)
        init_.pnp.EvtDeviceSurpriseRemoval(handleAs<WDFDEVICE>());
    takeDown(true);
    pnpState_ = PnpState::Removed;
}

void FxDevice::finishRemoval() {
    requireIrqlAtMost(PASSIVE_LEVEL, "device removal");
    if (pnpState_ != PnpState::Removed) surpriseRemove();
    if (selfManagedIoStarted_) {
        if (init_.pnp.EvtDeviceSelfManagedIoCleanup)
            init_.pnp.EvtDeviceSelfManagedIoCleanup(handleAs<WDFDEVICE>());
        frameworkLog("device %p: self-managed I/O cleanup", static_cast<void*>(this));
        selfManagedIoStarted_ = false;
    }
    frameworkLog("device %p: deleted", static_cast<void*>(this));
    deleteObject();
}

}  // namespace hv::wdf
