// A framework driver with one device whose bus device is a Korvane Velmo on a virtual-clock USB
// bus, and helpers that use the framework's USB objects as a driver does.
#pragma once

#include <wdf/internal/fx_usb.h>
#include <wdf/wdfusb.h>

#include <device/velmo_device.h>

#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hv::wdf::test {

// What a completion routine saw.
struct Completion {
    // The request that completed, as handed to the completion routine.
    WDFREQUEST request;
    NTSTATUS status;
    ULONG_PTR information;
    // The IRQL the completion routine ran at.
    KIRQL irql;
    // The virtual clock's time at completion, for tests that check when a transfer finished.
    kclock::Nanos time;
    // This stays WdfUsbRequestTypeInvalid, and usbdStatus stays 0, unless the completion carried
    // USB parameters.
    WDF_USB_REQUEST_TYPE usbType;
    USBD_STATUS usbdStatus;
};

// Each test gets a virtual clock, a bus with one attached velmo, a driver and a framework device
// bound to it. The USB target device is left for the test to make. The destructor deletes the
// framework objects, frees MDLs and checks that no framework object outlived the test.
class UsbFixture : public ::testing::Test {
public:
    // The layout picks the attached device model. `bus` is built from `clock`, which works because
    // `clock` is declared before `bus`. `objectsBefore` is taken before any framework object
    // exists, so the leak check in the destructor covers all of them.
    explicit UsbFixture(device::VelmoLayout layout = {}) : bus(clock) {
        setKernelClock(&clock);
        objectsBefore = liveObjectCount();
        velmo = std::make_shared<device::VelmoDevice>(layout);
        address = bus.attach(velmo);
        busDevice = std::make_unique<UsbBusDevice>(bus, address);
        WDF_DRIVER_CONFIG config;
        WDF_DRIVER_CONFIG_INIT(&config, nullptr);
        EXPECT_EQ(WdfDriverCreate(&driverObject, nullptr, nullptr, &config, &driver), STATUS_SUCCESS);
        // `init->bus` is what makes the framework device a USB device. A local copy of the pointer
        // is handed to WdfDeviceCreate, so `init` stays intact for the destructor's delete.
        init = new WDFDEVICE_INIT;
        init->bus = busDevice.get();
        PWDFDEVICE_INIT pointer = init;
        EXPECT_EQ(WdfDeviceCreate(&pointer, WDF_NO_OBJECT_ATTRIBUTES, &device), STATUS_SUCCESS);
    }

    // Order matters. Framework objects are deleted before the live-object count is compared. The
    // bus device is released after that, and the kernel clock is cleared last.
    ~UsbFixture() override {
        if (device) fromHandle<FxDevice>(device, ObjectType::Device, "test")->deleteObject();
        if (FxDriver* d = FxDriver::current()) {
            d->deleteObject();
            FxDriver::setCurrent(nullptr);
        }
        delete init;
        for (PMDL mdl : mdls) IoFreeMdl(mdl);
        EXPECT_EQ(liveObjectCount(), objectsBefore) << "framework objects outlived the device";
        busDevice.reset();
        setKernelClock(nullptr);
    }

    // ---- The target device and its configuration ----
    WDFUSBDEVICE createUsbDevice() {
        // The handle is stored in `usbDevice`, which every other helper uses.
        EXPECT_EQ(WdfUsbTargetDeviceCreate(device, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice), STATUS_SUCCESS);
        return usbDevice;
    }

    // The target device is created only if no test made one. Zero setting pairs configure every
    // interface at setting 0. A failed ASSERT here returns only from this helper.
    void configure() {
        if (!usbDevice) createUsbDevice();
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params),
                  STATUS_SUCCESS);
    }

    // Configured, with both streaming interfaces at their setting 1.
    void configureStreaming() {
        // Both streaming interfaces are moved to setting 1 one after the other, after the
        // configuration is selected.
        configure();
        for (UCHAR index : {device::kAudioOutInterface, device::kAudioInInterface}) {
            WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
            WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, 1);
            ASSERT_EQ(WdfUsbInterfaceSelectSetting(WdfUsbTargetDeviceGetInterface(usbDevice, index),
                                                   WDF_NO_OBJECT_ATTRIBUTES, &params),
                      STATUS_SUCCESS);
        }
    }

    // The configured pipe of an endpoint, or null.
    WDFUSBPIPE pipeOf(UCHAR endpoint) {
        // This is a linear search over each interface's configured pipes, returning the first pipe
        // whose endpoint address matches. Before a configuration there are no pipes, so it returns
        // null.
        for (UCHAR i = 0; i < WdfUsbTargetDeviceGetNumInterfaces(usbDevice); ++i) {
            WDFUSBINTERFACE usbInterface = WdfUsbTargetDeviceGetInterface(usbDevice, i);
            for (UCHAR p = 0; p < WdfUsbInterfaceGetNumConfiguredPipes(usbInterface); ++p) {
                WDF_USB_PIPE_INFORMATION info;
                WDF_USB_PIPE_INFORMATION_INIT(&info);
                WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(usbInterface, p, &info);
                if (info.EndpointAddress == endpoint) return pipe;
            }
        }
        return nullptr;
    }

    // ---- Control transfers ----
    NTSTATUS control(WDF_USB_CONTROL_SETUP_PACKET& packet, void* data, ULONG length, ULONG* moved = nullptr,
                     LONGLONG timeout = 0) {
        // A zero length passes no memory descriptor at all. `moved` is optional; when absent, the
        // transferred count goes to a local.
        WDF_MEMORY_DESCRIPTOR memory;
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, data, length);
        WDF_REQUEST_SEND_OPTIONS options;
        WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
        // A zero timeout leaves the send options without a timeout.
        if (timeout) WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, timeout);
        ULONG ignored;
        return WdfUsbTargetDeviceSendControlTransferSynchronously(usbDevice, WDF_NO_HANDLE, &options, &packet,
                                                                  length ? &memory : nullptr,
                                                                  moved ? moved : &ignored);
    }

    // This is a class request to the clock entity's interface: the entity id goes in the high byte
    // of the index. The rate is sent as the four raw bytes of the ULONG.
    NTSTATUS setSampleRate(ULONG rate) {
        WDF_USB_CONTROL_SETUP_PACKET packet;
        WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&packet, BmRequestHostToDevice, BmRequestToInterface, 1,
                                                0x0100, device::kClockEntity << 8);
        return control(packet, &rate, sizeof rate);
    }

    // ---- Requests the driver creates ----
    WDFREQUEST newRequest(WDFIOTARGET target) {
        // Requests are parented to the target device, so they are deleted with it before the
        // destructor's leak check.
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = usbDevice;
        WDFREQUEST request = nullptr;
        EXPECT_EQ(WdfRequestCreate(&attributes, target, &request), STATUS_SUCCESS);
        return request;
    }

    // The memory object is parented to the target device. Its buffer is zeroed, so reads start
    // from known contents.
    WDFMEMORY newMemory(std::size_t size, void** buffer) {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = usbDevice;
        WDFMEMORY memory = nullptr;
        EXPECT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, makePoolTag("TsUb"), size, &memory, buffer),
                  STATUS_SUCCESS);
        std::memset(*buffer, 0, size);
        return memory;
    }

    // Records the completion into the fixture's list.
    static void recordCompletion(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
                                 WDFCONTEXT context) {
        // `context` is the fixture passed in `send`, which gives this static routine access to the
        // clock and the completion list.
        auto* self = static_cast<UsbFixture*>(context);
        Completion c{request,
                     params->IoStatus.Status,
                     params->IoStatus.Information,
                     KeGetCurrentIrql(),
                     self->clock.now(),
                     WdfUsbRequestTypeInvalid,
                     0};
        // Only USB requests with completion parameters fill in the USB request type and the USBD
        // status.
        if (params->Type == WdfRequestTypeUsb && params->Parameters.Usb.Completion) {
            c.usbType = params->Parameters.Usb.Completion->Type;
            c.usbdStatus = params->Parameters.Usb.Completion->UsbdStatus;
        }
        self->completions.push_back(c);
    }

    // The completion routine is set before every send, so each completion of this request lands in
    // `completions`.
    bool send(WDFREQUEST request, WDFIOTARGET target) {
        WdfRequestSetCompletionRoutine(request, recordCompletion, this);
        return WdfRequestSend(request, target, WDF_NO_SEND_OPTIONS) == TRUE;
    }
    // Sends a read of `length` bytes on an IN pipe whose device has nothing to send: it stays
    // pending (checked a millisecond on).
    void sendPendingRead(WDFUSBPIPE pipe, std::size_t length) {
        // The memory and the request are parented to the target device. Neither handle is kept,
        // and both go away with it.
        void* buffer;
        WDFMEMORY memory = newMemory(length, &buffer);
        WDFREQUEST read = newRequest(WdfUsbTargetPipeGetIoTarget(pipe));
        ASSERT_EQ(WdfUsbTargetPipeFormatRequestForRead(pipe, read, memory, nullptr), STATUS_SUCCESS);
        ASSERT_TRUE(send(read, WdfUsbTargetPipeGetIoTarget(pipe)));
        // After one virtual millisecond with no completion, the read counts as pending. This only
        // holds while `completions` was empty on entry.
        clock.advanceBy(kclock::kMillisecond);
        ASSERT_TRUE(completions.empty()) << "the read is pending";
    }

    // Runs the clock until n completions arrived (or a second passed).
    void runUntilCompletions(std::size_t n) {
        // More than n completions also pass; fewer after the last step fails the assertion.
        for (int i = 0; i < 8000 && completions.size() < n; ++i) clock.advanceBy(usb::kMicroframeNanos);
        ASSERT_GE(completions.size(), n);
    }

    // ---- Isochronous requests as the driver builds them: URB in a memory object, data by MDL ----
    struct Iso {
        WDFREQUEST request = nullptr;
        WDFMEMORY urbMemory = nullptr;
        PURB urb = nullptr;
        std::uint8_t* data = nullptr;
        PMDL mdl = nullptr;
        ULONG packets = 0;
        ULONG packetSize = 0;
    };

    // The data buffer is sized for `packets` packets of `packetSize` bytes each. Its memory handle
    // is not kept, because its lifetime follows the target device.
    Iso newIso(ULONG packets, ULONG packetSize) {
        Iso iso;
        iso.packets = packets;
        iso.packetSize = packetSize;
        iso.request = newRequest(WdfUsbTargetDeviceGetIoTarget(usbDevice));
        void* urb;
        iso.urbMemory = newMemory(GET_ISO_URB_SIZE(packets), &urb);
        iso.urb = static_cast<PURB>(urb);
        void* data;
        newMemory(std::size_t(packets) * packetSize, &data);
        iso.data = static_cast<std::uint8_t*>(data);
        // The MDL covers the whole data buffer. It is recorded in `mdls` so the destructor frees
        // it.
        iso.mdl = IoAllocateMdl(data, packets * packetSize, FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(iso.mdl);
        mdls.push_back(iso.mdl);
        return iso;
    }

    // Fills the URB for a start frame (or as soon as possible); OUT packets carry `lengths`.
    void formatIso(Iso& iso, WDFUSBPIPE pipe, ULONG startFrame, bool asap = false,
                   const std::vector<ULONG>& lengths = {}) {
        // The request is reused before each format, so the same Iso can be sent again after
        // completing.
        WDF_REQUEST_REUSE_PARAMS reuse;
        WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
        ASSERT_EQ(WdfRequestReuse(iso.request, &reuse), STATUS_SUCCESS);
        auto& u = iso.urb->UrbIsochronousTransfer;
        // The whole URB, including every packet entry, is cleared before being filled.
        std::memset(&u, 0, GET_ISO_URB_SIZE(iso.packets));
        u.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(iso.packets));
        u.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        u.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(pipe);
        bool in = WdfUsbTargetPipeIsInEndpoint(pipe);
        u.TransferFlags = (in ? USBD_TRANSFER_DIRECTION_IN : 0) | (asap ? USBD_START_ISO_TRANSFER_ASAP : 0);
        u.TransferBufferMDL = iso.mdl;
        u.NumberOfPackets = iso.packets;
        u.StartFrame = startFrame;
        ULONG offset = 0;
        for (ULONG i = 0; i < iso.packets; ++i) {
            // IN packets sit at fixed strides of packetSize with length 0, left for the completion
            // to fill. OUT packets are packed back to back by their lengths. For example, lengths
            // {100, 0, 50} give offsets 0, 100, 100 and a transfer length of 150. Missing lengths
            // count as 0.
            u.IsoPacket[i].Offset = in ? i * iso.packetSize : offset;
            u.IsoPacket[i].Length = in ? 0 : (i < lengths.size() ? lengths[i] : 0);
            // Each packet status starts at all ones, not 0 (which is USBD_STATUS_SUCCESS), so a
            // packet the completion left untouched does not read as success.
            u.IsoPacket[i].Status = static_cast<USBD_STATUS>(0xFFFFFFFF);
            offset += u.IsoPacket[i].Length;
        }
        // IN asks for the whole buffer; OUT sends only the sum of the packet lengths.
        u.TransferBufferLength = in ? iso.packets * iso.packetSize : offset;
        // This binds the URB memory to the request on this pipe. The request is ready to send
        // afterwards.
        ASSERT_EQ(WdfUsbTargetPipeFormatRequestForUrb(pipe, iso.request, iso.urbMemory, nullptr),
                  STATUS_SUCCESS);
    }

    kclock::VirtualClock clock;
    usb::Bus bus;
    std::shared_ptr<device::VelmoDevice> velmo;
    // The bus address the velmo was attached at. Detaching or bus devices refer to it.
    std::uint8_t address = 0;
    std::unique_ptr<UsbBusDevice> busDevice;
    DRIVER_OBJECT driverObject{};
    WDFDRIVER driver = nullptr;
    WDFDEVICE_INIT* init = nullptr;
    WDFDEVICE device = nullptr;
    WDFUSBDEVICE usbDevice = nullptr;
    // Filled only by recordCompletion, in completion order.
    std::vector<Completion> completions;
    // Every MDL made by newIso, freed in the destructor.
    std::vector<PMDL> mdls;
    std::size_t objectsBefore = 0;
};

}  // namespace hv::wdf::test
