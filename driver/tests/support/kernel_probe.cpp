#include "kernel_probe.h"

#include "debug_print.h"
#include "driver_entry.h"
#include "driver_pool.h"
#include "velmo_device.h"
#include "velmo_driver.h"

#include <wdf/internal/kernel_context.h>

namespace drvtest {
namespace {

// A Velmo whose firmware-update layer found a device in firmware-update mode.
class DfuModeVelmoDevice : public VelmoDevice {
public:
    NTSTATUS prepareHardware(WDFCMRESLIST raw, WDFCMRESLIST translated) override {
        NTSTATUS status = VelmoDevice::prepareHardware(raw, translated);
        dfuModeFlag_ = 1;
        dfuMode_ = 2;
        return status;
    }
};

class NoInterfaceDevice : public VelmoDevice {
public:
    GUID getInterfaceGuid() override { return GUID{}; }
};

template <class DeviceType>
class VariantDriver : public Driver {
public:
    Device* createDevice() override {
        auto* device = new DeviceType();
        if (device) device->setStreamFormat(VelmoDevice::kClockEntity, VelmoDevice::kChannels, VelmoDevice::kChannels);
        return device;
    }
};

template <class DeviceType>
NTSTATUS variantEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    Driver* driver = new VariantDriver<DeviceType>();
    if (!driver) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = driver->entry(driverObject, registryPath);
    if (!NT_SUCCESS(status)) delete driver;
    return status;
}

Device* objectOf(void* frameworkDevice) { return Device::fromHandle(static_cast<WDFDEVICE>(frameworkDevice)); }

}  // namespace

void* linkedDriverEntry() { return reinterpret_cast<void*>(&DriverEntry); }
void* dfuModeDriverEntry() { return reinterpret_cast<void*>(&variantEntry<DfuModeVelmoDevice>); }
void* noInterfaceDriverEntry() { return reinterpret_cast<void*>(&variantEntry<NoInterfaceDevice>); }

void setDriverDebugLevel(int level) { g_hvDebugLevel = level; }

std::uint32_t timerResolution() { return hv::wdf::currentTimerResolution(); }
void setFinestTimerResolution(std::uint32_t finest100ns) { hv::wdf::setFinestTimerResolution(finest100ns); }

bool hasDeviceObject(void* frameworkDevice) { return objectOf(frameworkDevice) != nullptr; }

bool hasDpcTimer(void* frameworkDevice) {
    Device* device = objectOf(frameworkDevice);
    return device && device->dpcLatencyCheck().timer() != nullptr;
}

bool hasDefaultQueue(void* frameworkDevice) {
    return frameworkDevice && WdfDeviceGetDefaultQueue(static_cast<WDFDEVICE>(frameworkDevice)) != nullptr;
}

bool dpcTestRunning(void* frameworkDevice) {
    Device* device = objectOf(frameworkDevice);
    return device && device->dpcLatencyCheck().running();
}

std::size_t driverPoolBlocks() { return hv::wdf::poolUsage(kDriverPoolTag).liveBlocks; }

void failDriverAllocations(std::size_t count) { hv::wdf::failPoolAllocations(kDriverPoolTag, count); }

std::uint32_t enterLinkedDriverAgain() {
    DRIVER_OBJECT object{};
    UNICODE_STRING path = RTL_CONSTANT_STRING(u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\hvvelmousb");
    hv::wdf::IrqlScope passive(PASSIVE_LEVEL);
    return static_cast<std::uint32_t>(DriverEntry(&object, &path));
}

}  // namespace drvtest
