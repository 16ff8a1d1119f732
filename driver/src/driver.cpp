#include "driver.h"

#include "debug_print.h"
#include "device.h"

namespace {
Driver* g_driver = nullptr;
}

Driver::Driver() : driver_(nullptr) {}

Driver::~Driver() = default;

Driver* Driver::global() {
    return g_driver;
}

NTSTATUS Driver::entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, DispatchDeviceAdd);
    config.EvtDriverUnload = DispatchDriverUnload;
    NTSTATUS status =
        WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, &driver_);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("Driver::entry: DriverCreate() failed!\n");
        return status;
    }
    g_driver = this;
    return STATUS_SUCCESS;
}

void Driver::unload(WDFDRIVER) {
    g_driver = nullptr;
}

NTSTATUS Driver::addDevice(PWDFDEVICE_INIT deviceInit) {
    if (!deviceInit) return STATUS_INVALID_PARAMETER;
    Device* device = createDevice();
    if (!device) {
        HV_DEBUG_PRINT("Driver::addDevice: Allocation of Device failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = device->init(deviceInit);
    if (!NT_SUCCESS(status)) delete device;
    return status;
}

NTSTATUS Driver::DispatchDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT deviceInit) {
    Driver* driver = g_driver;
    if (!driver) return STATUS_INVALID_PARAMETER;
    return driver->addDevice(deviceInit);
}

void Driver::DispatchDriverUnload(WDFDRIVER driver) {
    Driver* object = g_driver;
    if (!object) return;
    object->unload(driver);
    delete object;
}
