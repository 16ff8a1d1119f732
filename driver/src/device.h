// The bottom of the device chain: one object per device stack, wrapping the framework device.
// The framework's callbacks are static functions that find the object through the device's
// context and call its virtual operations; every layer above overrides the operations it needs
// and hands the rest down. The slot order of the operations is fixed:
//
//    0 ~Device               7 initFileObjectAttributes   14 selfManagedIoInit
//    1 init                  8 ioDeviceControl            15 selfManagedIoSuspend
//    2 prepareHardware       9 ioCanceledOnQueue          16 selfManagedIoRestart
//    3 releaseHardware      10 getInterfaceGuid           17 selfManagedIoFlush
//    4 deviceD0Entry        11 fileCreate                 18 selfManagedIoCleanup
//    5 deviceD0Exit         12 fileCleanup
//    6 initRequestAttributes 13 fileClose
//
// (USBDevice adds 19, USBAudioDevice 20 to 22.)
#pragma once

#include "dpc_latency_check.h"
#include "pool_object.h"

#include <wdf/wdf.h>

class Device : public PoolObject {
public:
    Device();
    virtual ~Device();

    // Creates the framework device with its callbacks, queue, interface and the latency timer.
    virtual NTSTATUS init(PWDFDEVICE_INIT deviceInit);
    virtual NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated);
    virtual NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated);
    virtual NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState);
    virtual NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState);
    virtual void initRequestAttributes(PWDF_OBJECT_ATTRIBUTES attributes);
    virtual void initFileObjectAttributes(PWDF_OBJECT_ATTRIBUTES attributes);
    // Serves the DPC-latency codes and refuses every other code.
    virtual void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                 size_t inputBufferLength, ULONG ioControlCode);
    virtual void ioCanceledOnQueue(WDFQUEUE queue, WDFREQUEST request);
    // The device interface to publish; all zero for none (then no queue either).
    virtual GUID getInterfaceGuid();
    virtual void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject);
    virtual void fileCleanup(WDFFILEOBJECT fileObject);
    virtual void fileClose(WDFFILEOBJECT fileObject);
    virtual NTSTATUS selfManagedIoInit();
    virtual NTSTATUS selfManagedIoSuspend();
    virtual NTSTATUS selfManagedIoRestart();
    virtual void selfManagedIoFlush();
    virtual void selfManagedIoCleanup();

    WDFDEVICE handle() const { return device_; }
    DPCLatencyCheck& dpcLatencyCheck() { return dpcLatencyCheck_; }

    // The class object of a framework device, or null (before init, after release hardware).
    static Device* fromHandle(WDFDEVICE device);

    // A static child of `parent` (device type bus extender, no callbacks of its own) whose device,
    // hardware and compatible id are enumerator\deviceName, with the instance id and the device
    // texts of locale 0x409 given. Announces internal bus information for the parent's children.
    static NTSTATUS createChildDevice(WDFDEVICE parent, const WCHAR* enumerator, const WCHAR* deviceName,
                                      const WCHAR* location, const WCHAR* description,
                                      const WCHAR* instanceId, WDFDEVICE* child);
    // Fills the interface header of `record` and offers it as a query interface of the child. The
    // framework references the interface through `reference`(context) for each query it answers.
    static NTSTATUS registerInterface(WDFDEVICE child, PINTERFACE record, USHORT size, USHORT version,
                                      const GUID& interfaceType, PVOID context,
                                      PINTERFACE_REFERENCE reference, PINTERFACE_DEREFERENCE dereference);

    static EVT_WDF_DEVICE_D0_ENTRY DispatchDeviceD0Entry;
    static EVT_WDF_DEVICE_D0_EXIT DispatchDeviceD0Exit;
    static EVT_WDF_DEVICE_PREPARE_HARDWARE DispatchPrepareHardware;
    static EVT_WDF_DEVICE_RELEASE_HARDWARE DispatchReleaseHardware;
    static EVT_WDF_DEVICE_SELF_MANAGED_IO_INIT DispatchSelfManagedIoInit;
    static EVT_WDF_DEVICE_SELF_MANAGED_IO_SUSPEND DispatchSelfManagedIoSuspend;
    static EVT_WDF_DEVICE_SELF_MANAGED_IO_RESTART DispatchSelfManagedIoRestart;
    static EVT_WDF_DEVICE_SELF_MANAGED_IO_FLUSH DispatchSelfManagedIoFlush;
    static EVT_WDF_DEVICE_SELF_MANAGED_IO_CLEANUP DispatchSelfManagedIoCleanup;
    static EVT_WDF_DEVICE_FILE_CREATE DispatchFileCreate;
    static EVT_WDF_FILE_CLEANUP DispatchFileCleanup;
    static EVT_WDF_FILE_CLOSE DispatchFileClose;
    static EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL DispatchIoDeviceControl;
    static EVT_WDF_IO_QUEUE_IO_CANCELED_ON_QUEUE DispatchIoCanceledOnQueue;

protected:
    WDFDEVICE device_;

private:
    DPCLatencyCheck dpcLatencyCheck_;
};
