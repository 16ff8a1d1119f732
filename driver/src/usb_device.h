// The USB layer: the framework's USB target device, its descriptors and pipes, and the generic USB
// control codes (descriptors, control transfers, the driver version, the DFU-mode flag). Opening
// the device interface is decided here: the interface itself opens, any name beyond it does not.
#pragma once

#include "device.h"

class USBDevice : public Device {
public:
    USBDevice();

    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                         ULONG ioControlCode) override;
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override;

    // Data of a continuous reader (slot 19): nothing here; the audio-class layer takes it.
    virtual void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t byteCount, LONGLONG timeStamp);

    // Set only by the firmware-update layer, for a device in firmware-update mode.
    ULONG dfuModeFlag() const { return dfuModeFlag_; }

protected:
    void ioctlGetDescriptor(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength);
    void ioctlControlTransfer(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength);
    void ioctlGetDriverVersion(WDFREQUEST request);
    void ioctlGetDfuMode(WDFREQUEST request);

    WDFUSBDEVICE usbDevice_;  // from prepare to release hardware
    ULONG dfuModeFlag_;
};
