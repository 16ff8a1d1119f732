// A driver for the device-broadcast test: each device it is given publishes one interface of the
// class below, which the driver host announces to every process that listens.
#include <wdf/wdf.h>

namespace {

// {5A1D0B0A-7E57-4B0A-9D11-0123456789AB}
constexpr GUID kInterfaceClass{0x5A1D0B0A, 0x7E57, 0x4B0A, {0x9D, 0x11, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};

NTSTATUS EvtDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &device);
    if (!NT_SUCCESS(status)) return status;
    return WdfDeviceCreateDeviceInterface(device, &kInterfaceClass, nullptr);
}

}  // namespace

DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, EvtDeviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}
