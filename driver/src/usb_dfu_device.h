// The firmware-update layer: finds the device's firmware-update (DFU) interface and passes the
// firmware-update control codes to it. A device in firmware-update mode gets no audio codes.
#pragma once

#include "usb_device.h"

class USBDFUDevice : public USBDevice {
public:
    USBDFUDevice();

    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                         size_t inputBufferLength, ULONG ioControlCode) override;

    // 0 no DFU interface, 1 a run-time interface, 2 the device is in firmware-update mode.
    UCHAR dfuMode() const { return dfuMode_; }
    // What the audio layers test: they stay out of the way of a device in firmware-update mode.
    bool isInDfuMode() const { return dfuModeFlag_ != 0 || dfuMode_ >= 2; }

    // The first seven bytes of the DFU functional descriptor, as found.
    struct DfuFunctionalDescriptor {
        UCHAR bLength;
        UCHAR bDescriptorType;
        UCHAR bmAttributes;
        USHORT wDetachTimeOut;
        USHORT wTransferSize;
    };
    struct tDfuInterface {
        DfuFunctionalDescriptor functional;
        USHORT interfaceNumber;
        UCHAR mode;             // kDfuModeRuntime or kDfuModeDevice
        bool inFirmwareLoader;  // protocol 2: the DFU-mode flag
    };
    // The first interface of class 0xFE, subclass 1, protocol 0 to 2 with a DFU functional
    // descriptor right behind it, in a configuration descriptor of `length` bytes.
    static bool findDfuInterface(PUSB_CONFIGURATION_DESCRIPTOR configuration, ULONG length,
                                 tDfuInterface& found);

protected:
    // A DFU class or maker request to the DFU interface on the default pipe.
    NTSTATUS sendDfuRequest(UCHAR bmRequestType, UCHAR bRequest, USHORT wValue, PVOID data, ULONG length,
                            LONGLONG timeout, ULONG* bytesMoved);

    // The handlers of the firmware-update codes. The lengths their codes' rules state were checked
    // by the dispatch (request_lengths.h) before they run.
    void ioctlGetInfo(WDFREQUEST request);
    void ioctlDownload(WDFREQUEST request, size_t inputBufferLength);
    void ioctlUpload(WDFREQUEST request);
    // CLEAR_STATUS, ABORT and the maker's requests: a request without data.
    void sendRequest(WDFREQUEST request, UCHAR bRequest);
    // Completes the request with what the device answers to an IN request, read into the
    // request's output buffer (at least minimumOutput bytes).
    void answerWithInRequest(WDFREQUEST request, UCHAR bRequest, USHORT value, size_t minimumOutput);

    DfuFunctionalDescriptor dfuDescriptor_;
    USHORT dfuInterfaceNumber_;
    UCHAR dfuMode_;
};
