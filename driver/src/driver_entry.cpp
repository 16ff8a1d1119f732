#include "driver_entry.h"

#include "debug_print.h"
#include "velmo_driver.h"

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    Driver* driver = new VelmoDriver();
    if (!driver) {
        HV_DEBUG_PRINT("DriverEntry: Allocation of DriverObject failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = driver->entry(driverObject, registryPath);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("DriverEntry: DriverEntry() failed!\n");
        delete driver;
        return status;
    }
    return STATUS_SUCCESS;
}
