// A driver whose devices are of a test's own type, and the entry the test framework loads it by.
#pragma once

#include "velmo_device.h"
#include "velmo_driver.h"

namespace drvtest {

template <class DeviceType, ULONG Inputs = VelmoDevice::kChannels>
class ProbeDriver : public VelmoDriver {
public:
    Device* createDevice() override {
        auto* device = new DeviceType();
        if (device) device->setStreamFormat(VelmoDevice::kClockEntity, Inputs, VelmoDevice::kChannels);
        return device;
    }
};

template <class DeviceType, ULONG Inputs = VelmoDevice::kChannels>
NTSTATUS probeDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    Driver* driver = new ProbeDriver<DeviceType, Inputs>();
    if (!driver) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = driver->entry(driverObject, registryPath);
    if (!NT_SUCCESS(status)) delete driver;
    return status;
}

// The device object of a framework device a probe driver created (null for none).
template <class DeviceType>
DeviceType* probeDeviceOf(void* frameworkDevice) {
    return static_cast<DeviceType*>(Device::fromHandle(static_cast<WDFDEVICE>(frameworkDevice)));
}

}  // namespace drvtest
