// The USB layer: the framework's USB target device, its descriptors and pipes, and the generic USB
// control codes (descriptors, control transfers, the driver version, the DFU-mode flag). Opening
// the device interface is decided here: the interface itself opens, any name beyond it does not.
#pragma once

#include "device.h"

#include <wdf/wdfusb.h>

#include <hvaudio_protocol.h>

class USBDevice : public Device {
public:
    // This layer's pipe types for findPipe.
    enum ePipeType : ULONG {
        PipeTypeBulk = 0,
        PipeTypeIsochronous = 1,
        PipeTypeControl = 2,
        PipeTypeInterrupt = 3
    };
    static constexpr ULONG kSerialNumberCharacters = 32;  // with the terminator

    USBDevice();

    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                         size_t inputBufferLength, ULONG ioControlCode) override;
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override;

    // Data of a continuous reader (slot 19): nothing here; the audio-class layer takes it.
    virtual void onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t byteCount,
                                        LONGLONG timeStamp);

    // The descriptor after `descriptor` within `remaining` bytes (counted from `descriptor`), with
    // `remaining` then counted from it; null at the end of the bytes and on a descriptor that is
    // shorter than its own header or longer than what remains (which also ends the walk). A walk
    // starts at the configuration descriptor with its total length.
    static PUSB_COMMON_DESCRIPTOR getNextDescriptor(PUSB_COMMON_DESCRIPTOR descriptor, ULONG& remaining);

    // The first configured pipe of the interface with this endpoint address and pipe type.
    WDFUSBPIPE findPipe(WDFUSBINTERFACE usbInterface, UCHAR endpointAddress, ULONG pipeType);
    NTSTATUS selectAlternateSetting(WDFUSBINTERFACE usbInterface, UCHAR settingIndex);
    // One pending read of the pipe's packet size, delivered to onContinuousReaderData.
    NTSTATUS preparePipeAsContinuousReader(WDFUSBPIPE pipe);
    NTSTATUS startPipe(WDFUSBPIPE pipe);
    void stopPipe(WDFUSBPIPE pipe);
    // Sends a copy of the data to the pipe. Without a completion routine the request deletes
    // itself when it completes; with one, the routine owns the request.
    NTSTATUS writePipeAsync(WDFUSBPIPE pipe, const void* data, ULONG length,
                            PFN_WDF_REQUEST_COMPLETION_ROUTINE completion, WDFCONTEXT context);
    // Synchronous GET_DESCRIPTOR from the device, an interface or an endpoint (1 s).
    NTSTATUS getDescriptor(const DescriptorRequest& request, PVOID buffer, ULONG length,
                           ULONG* bytesReceived);
    // Synchronous class or vendor control transfer (1 s); IN data lands in `buffer`, OUT data comes
    // from it, wLength bytes either way.
    NTSTATUS sendControlRequest(const ControlTransferRequest& request, PVOID buffer, ULONG* bytesMoved);

    // Set only by the firmware-update layer, for a device in firmware-update mode.
    ULONG dfuModeFlag() const { return dfuModeFlag_; }
    WDFUSBDEVICE usbDevice() const { return usbDevice_; }
    const USB_DEVICE_DESCRIPTOR& deviceDescriptor() const { return deviceDescriptor_; }
    PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor() const { return configDescriptor_; }
    USHORT configurationLength() const { return configLength_; }
    // Empty when the device has none, or one of 32 characters or more.
    const WCHAR* serialNumber() const { return serialNumber_; }

    static EVT_WDF_USB_READER_COMPLETION_ROUTINE DispatchReadComplete;
    static EVT_WDF_REQUEST_COMPLETION_ROUTINE DispatchRequestDelete;

protected:
    void ioctlGetDescriptor(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength);
    void ioctlControlTransfer(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength);
    void ioctlGetDriverVersion(WDFREQUEST request);
    void ioctlGetDfuMode(WDFREQUEST request);

    WDFUSBDEVICE usbDevice_;  // from prepare to release hardware
    USB_DEVICE_DESCRIPTOR deviceDescriptor_;
    WDFMEMORY configMemory_;  // belongs to the USB target device
    PUSB_CONFIGURATION_DESCRIPTOR configDescriptor_;
    USHORT configLength_;
    WCHAR serialNumber_[kSerialNumberCharacters];
    ULONG dfuModeFlag_;

private:
    void readDeviceDescriptor();
    NTSTATUS getConfigurationDescriptor();
};
