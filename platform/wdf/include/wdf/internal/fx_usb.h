// The framework's USB objects: the target device, its interfaces and the pipes of the selected
// settings. The target device and the pipes are I/O targets whose operations become transfers
// on the simulated bus; a transfer's end completes the request with the NTSTATUS the system's
// USB stack gives for its USBD status.
#pragma once

#include <wdf/internal/fx_device.h>
#include <wdf/internal/usb_bus_device.h>
#include <wdf/wdfusb.h>

#include <usb/configuration.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace hv::wdf {

class FxUsbTarget;
class FxUsbDevice;
class FxUsbInterface;
class FxUsbPipe;
class ContinuousReader;

// The NTSTATUS a request gets when its transfer ended with this USBD status.
NTSTATUS ntStatusFromUsbd(USBD_STATUS status);

// A data range of a request: in a memory object (kept referenced while the request holds it) or
// a plain buffer.
struct UsbBuffer {
    ObjectRef memory;
    WDFMEMORY handle = nullptr;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::size_t offset = 0;
};
// The range a memory object and its optional offsets name; an error when it leaves the memory.
NTSTATUS usbBufferFromMemory(WDFMEMORY memory, PWDFMEMORY_OFFSET offsets, UsbBuffer* out, const char* caller);
NTSTATUS usbBufferFromDescriptor(PWDF_MEMORY_DESCRIPTOR descriptor, UsbBuffer* out, const char* caller);

// One USB operation a request was formatted with, and its transfer on the bus. It is shared so
// that a completion keeps it (and the completion parameters the driver reads) alive while the
// completion routine runs, even when that routine formats the request anew.
class UsbIo : public std::enable_shared_from_this<UsbIo> {
public:
    enum class Kind { ControlTransfer, DeviceUrb, PipeUrb, PipeRead, PipeWrite };

    UsbIo(Kind kind, FxUsbTarget* target);

    Kind kind;
    FxUsbTarget* target;
    UsbBuffer buffer;  // data; for URBs the memory that holds the URB
    PURB urb = nullptr;
    std::size_t urbRoom = 0;                // bytes behind urb
    USB_DEFAULT_PIPE_SETUP_PACKET setup{};  // control transfers
    WDF_USB_REQUEST_COMPLETION_PARAMS usbParams{};

    // ---- Run by the target ----
    // Builds the transfer for this send. An error status means the request fails without
    // reaching the bus (usbd receives the URB's status).
    NTSTATUS prepare(USBD_STATUS* usbd);
    // The operation finished without a transfer (refused, or answered at once).
    void finish(USBD_STATUS usbd, NTSTATUS status);
    // Whether prepare found nothing to send on the bus (the frame-number URB).
    bool answeredAtOnce() const { return answeredAtOnce_; }

    usb::Transfer transfer;
    FxRequest* request = nullptr;  // while sent
    std::uint64_t sendNumber = 0;

private:
    friend class FxUsbTarget;
    NTSTATUS prepareUrb(USBD_STATUS* usbd);
    NTSTATUS prepareIsoOrBulk(std::uint8_t endpoint, USBD_STATUS* usbd);
    void transferDone();
    // Results into the URB and the completion parameters (carried: the bus had the transfer);
    // returns the information of the request.
    ULONG_PTR recordResults(USBD_STATUS usbd, bool carried);

    bool answeredAtOnce_ = false;
};

// The TargetOperation the request holds.
class UsbOperation final : public TargetOperation {
public:
    explicit UsbOperation(std::shared_ptr<UsbIo> io) : io(std::move(io)) {}
    void fillCompletionParams(WDF_REQUEST_COMPLETION_PARAMS& params) override;
    std::shared_ptr<UsbIo> io;
};

// The part the USB target device and the pipes share: sending operations to the bus, cancelling
// them, and synchronous sends.
class FxUsbTarget : public FxIoTarget {
public:
    FxUsbTarget(FxDevice* device, FxObject* parent, ObjectType type, UsbBusDevice* bus);

    UsbBusDevice* busDevice() const { return bus_; }
    virtual FxUsbDevice* usbDevice() = 0;

    // Formats the request (a driver's, or an internal one when null) with the operation, sends it
    // and waits (passive level). The request's status is returned; information goes to *information.
    NTSTATUS sendSynchronously(WDFREQUEST request, const WDF_REQUEST_SEND_OPTIONS* options,
                               std::shared_ptr<UsbIo> io, ULONG_PTR* information, const char* caller);
    // Formats a driver's request with the operation (up to dispatch level).
    NTSTATUS format(WDFREQUEST request, std::shared_ptr<UsbIo> io, const char* caller);

    // The synchronous sends that take a memory descriptor (control transfers, pipe reads and
    // writes): the buffer the descriptor names, the operation makeIo builds on it, the send, and
    // the bytes moved.
    NTSTATUS sendDescribedSynchronously(
        WDFREQUEST request, const WDF_REQUEST_SEND_OPTIONS* options, PWDF_MEMORY_DESCRIPTOR descriptor,
        PULONG moved, const char* caller,
        const std::function<NTSTATUS(UsbBuffer, std::shared_ptr<UsbIo>*)>& makeIo);

    // The URB forms of the two above (kind: DeviceUrb or PipeUrb). A formatted URB lives in a
    // memory object and must hold at least its header; a synchronous one is as long as it says.
    NTSTATUS formatForUrb(WDFREQUEST request, UsbIo::Kind kind, WDFMEMORY urbMemory,
                          PWDFMEMORY_OFFSET urbMemoryOffset, const char* caller);
    NTSTATUS sendUrbSynchronously(WDFREQUEST request, const WDF_REQUEST_SEND_OPTIONS* options,
                                  UsbIo::Kind kind, PURB urb, const char* caller);

protected:
    void submit(FxRequest* request) override;
    void cancelOperation(FxRequest* request) override;

private:
    friend class UsbIo;
    void complete(UsbIo& io, NTSTATUS status, ULONG_PTR information);

    UsbBusDevice* bus_;
    std::mutex ioLock_;
    std::unordered_map<FxRequest*, std::shared_ptr<UsbIo>> inFlight_;
    // Cancels that came between the send and the submission: (request, send number).
    std::set<std::pair<FxRequest*, std::uint64_t>> cancelledEarly_;
};

class FxUsbPipe final : public FxUsbTarget {
public:
    FxUsbPipe(FxUsbInterface* usbInterface, const usb::EndpointInfo& endpoint, UCHAR settingIndex);
    ~FxUsbPipe() override;

    FxUsbDevice* usbDevice() override;
    FxUsbInterface* usbInterface() const { return interface_; }
    const usb::EndpointInfo& endpoint() const { return endpoint_; }
    bool isIn() const { return (endpoint_.address & USB_ENDPOINT_DIRECTION_MASK) != 0; }
    void information(WDF_USB_PIPE_INFORMATION* info) const;
    USBD_PIPE_HANDLE pipeHandle() { return this; }

    void setNoMaximumPacketSizeCheck() { noMaxPacketCheck_ = true; }
    bool maximumPacketSizeChecked() const { return !noMaxPacketCheck_; }

    NTSTATUS configContinuousReader(const WDF_USB_CONTINUOUS_READER_CONFIG& config);
    ContinuousReader* reader() const { return reader_.get(); }

    NTSTATUS reset();
    NTSTATUS abort();

protected:
    void onStarted() override;
    void onCleanup() override;

private:
    FxUsbInterface* interface_;
    usb::EndpointInfo endpoint_;
    UCHAR settingIndex_;
    bool noMaxPacketCheck_ = false;
    std::unique_ptr<ContinuousReader> reader_;
};

WDF_USB_PIPE_TYPE pipeTypeOf(usb::EndpointType type);
void pipeInformationOf(const usb::EndpointInfo& endpoint, UCHAR settingIndex, WDF_USB_PIPE_INFORMATION* info);

class FxUsbInterface final : public FxObject {
public:
    FxUsbInterface(FxUsbDevice* device, UCHAR index, const usb::InterfaceInfo& info);
    ~FxUsbInterface() override;

    FxUsbDevice* usbDevice() const { return device_; }
    UCHAR index() const { return index_; }
    UCHAR number() const { return info_.number; }
    UCHAR numSettings() const { return static_cast<UCHAR>(info_.settings.size()); }
    const usb::AlternateSetting* setting(UCHAR settingIndex) const;
    // The index of the setting with this alternate number, or -1.
    int settingIndexOf(UCHAR alternate) const;
    UCHAR configuredSetting() const;

    // The pipes of the configured setting; pipe() gives one referenced (the caller dereferences).
    UCHAR numPipes();
    FxUsbPipe* pipe(UCHAR index);
    bool endpointOfPipeHandle(USBD_PIPE_HANDLE handle, usb::EndpointInfo* endpoint);

    NTSTATUS selectSetting(PWDF_OBJECT_ATTRIBUTES pipeAttributes, UCHAR settingIndex);

    // ---- For the target device ----
    // The interface's setting after a configuration was selected: its pipes are made.
    NTSTATUS makePipes(PWDF_OBJECT_ATTRIBUTES pipeAttributes, UCHAR settingIndex);
    // Stops (cancelling what is sent) and deletes the pipes (passive level).
    void removePipes();

protected:
    void onCleanup() override;

private:
    FxUsbDevice* device_;
    UCHAR index_;
    usb::InterfaceInfo info_;
    mutable std::mutex lock_;
    UCHAR configured_ = 0;
    std::vector<FxUsbPipe*> pipes_;  // referenced
};

class FxUsbDevice final : public FxUsbTarget {
public:
    FxUsbDevice(FxDevice* device, UsbBusDevice* bus);
    ~FxUsbDevice() override;

    FxUsbDevice* usbDevice() override { return this; }

    // Reads the descriptors and makes the interfaces (passive level).
    NTSTATUS initialize();

    const USB_DEVICE_DESCRIPTOR& deviceDescriptor() const { return deviceDescriptor_; }
    const std::vector<std::uint8_t>& configurationBytes() const { return configurationBytes_; }
    const usb::ConfigurationInfo& configuration() const { return configuration_; }
    UCHAR numInterfaces() const { return static_cast<UCHAR>(interfaces_.size()); }
    FxUsbInterface* usbInterface(UCHAR index) const;
    bool configured() const { return configured_.load(); }

    NTSTATUS selectConfig(PWDF_OBJECT_ATTRIBUTES pipeAttributes, WDF_USB_DEVICE_SELECT_CONFIG_PARAMS& params);
    // Endpoint of a configured pipe by its USBD handle (for URBs sent to the device).
    bool endpointOfPipeHandle(USBD_PIPE_HANDLE handle, usb::EndpointInfo* endpoint);

    // A standard request of the framework's own (SET_CONFIGURATION, SET_INTERFACE, descriptors).
    NTSTATUS standardRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, void* data, std::uint32_t length,
                             std::uint32_t* moved);

protected:
    void onCleanup() override;

private:
    USB_DEVICE_DESCRIPTOR deviceDescriptor_{};
    std::vector<std::uint8_t> configurationBytes_;
    usb::ConfigurationInfo configuration_;
    std::vector<FxUsbInterface*> interfaces_;  // referenced; fixed after initialize
    std::atomic<bool> configured_{false};
};

FxUsbDevice* usbDeviceOf(WDFUSBDEVICE handle, const char* caller);
FxUsbInterface* usbInterfaceOf(WDFUSBINTERFACE handle, const char* caller);
FxUsbPipe* usbPipeOf(WDFUSBPIPE handle, const char* caller);

}  // namespace hv::wdf
