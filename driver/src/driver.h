// The one driver object: it creates the framework driver and a device object for every device
// stack the system adds. The framework's driver callbacks reach it through one global pointer,
// set between entry and unload.
#pragma once

#include "pool_object.h"

#include <wdf/wdf.h>

class Device;

class Driver : public PoolObject {
public:
    Driver();
    virtual ~Driver();

    // Creates the framework driver; on success this becomes the global driver.
    virtual NTSTATUS entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
    // A new, constructed device object of the product, or null when there is no memory.
    virtual Device* createDevice() = 0;
    // Forgets the global driver.
    virtual void unload(WDFDRIVER driver);
    // Creates and initialises a device object for the stack; deletes it again when that fails.
    virtual NTSTATUS addDevice(PWDFDEVICE_INIT deviceInit);

    static EVT_WDF_DRIVER_DEVICE_ADD DispatchDeviceAdd;
    static EVT_WDF_DRIVER_UNLOAD DispatchDriverUnload;

    // The global driver between entry and unload, else null.
    static Driver* global();

    WDFDRIVER handle() const { return driver_; }

protected:
    WDFDRIVER driver_;
};
