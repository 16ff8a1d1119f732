// Control transfers and URBs on the default pipe of the USB target device, against the Korvane
// Velmo model: what reaches the device, what comes back, and how failures complete.
#include "usb_fixture.h"

#include <usb/fault.h>

#include <array>

namespace hv::wdf::test {
namespace {

using SetupBytes = std::array<std::uint8_t, 8>;

// Both overloads copy the eight setup bytes as laid out, so tests compare exactly what goes on the
// wire.
SetupBytes bytesOf(const USB_DEFAULT_PIPE_SETUP_PACKET& s) {
    SetupBytes b;
    std::memcpy(b.data(), &s, 8);
    return b;
}

SetupBytes bytesOf(const WDF_USB_CONTROL_SETUP_PACKET& s) {
    SetupBytes b;
    std::memcpy(b.data(), s.Generic.Bytes, 8);
    return b;
}

// The expected layout is the standard one: bmRequestType, bRequest, then wValue, wIndex and
// wLength as little-endian words. For example, vendor value 0x1234 appears as 34 12. The feature
// helper puts 0x03 in the request byte for TRUE and 0x01 for FALSE, and GET_STATUS is an IN
// request with a wLength of 2.
TEST(UsbSetupPacket, HelpersLayOutTheEightBytes) {
    WDF_USB_CONTROL_SETUP_PACKET p;
    WDF_USB_CONTROL_SETUP_PACKET_INIT(&p, BmRequestDeviceToHost, BmRequestToDevice,
                                      USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0);
    EXPECT_EQ(bytesOf(p), (SetupBytes{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&p, BmRequestHostToDevice, BmRequestToInterface, 1, 0x0100,
                                            0x2800);
    EXPECT_EQ(bytesOf(p), (SetupBytes{0x21, 0x01, 0x00, 0x01, 0x00, 0x28, 0x00, 0x00}));
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&p, BmRequestDeviceToHost, BmRequestToOther, 0xB3, 0x1234,
                                             0x0002);
    EXPECT_EQ(bytesOf(p), (SetupBytes{0xC3, 0xB3, 0x34, 0x12, 0x02, 0x00, 0x00, 0x00}));
    WDF_USB_CONTROL_SETUP_PACKET_INIT_FEATURE(&p, BmRequestToEndpoint, USB_FEATURE_ENDPOINT_STALL, 0x81,
                                              TRUE);
    EXPECT_EQ(bytesOf(p), (SetupBytes{0x02, 0x03, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00}));
    WDF_USB_CONTROL_SETUP_PACKET_INIT_FEATURE(&p, BmRequestToDevice, USB_FEATURE_REMOTE_WAKEUP, 0, FALSE);
    EXPECT_EQ(bytesOf(p), (SetupBytes{0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    WDF_USB_CONTROL_SETUP_PACKET_INIT_GET_STATUS(&p, BmRequestToInterface, 3);
    EXPECT_EQ(bytesOf(p), (SetupBytes{0x81, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00}));
}

class UsbRequests : public UsbFixture {
protected:
    void SetUp() override { configure(); }

    // An empty log gives a zero-filled array, so an expected setup packet fails the comparison
    // instead of reading past an empty log.
    SetupBytes lastSetup() {
        auto log = velmo->requestLog();
        return log.empty() ? SetupBytes{} : bytesOf(log.back().setup);
    }
};

TEST_F(UsbRequests, ControlTransfersCarryTheirSetupAndDataBothWays) {
    // wLength comes from the 4-byte rate buffer: bytes 6 and 7 are 04 00.
    ASSERT_EQ(setSampleRate(96000), STATUS_SUCCESS);
    EXPECT_EQ(lastSetup(), (SetupBytes{0x21, 0x01, 0x00, 0x01, 0x00, 0x28, 0x04, 0x00}))
        << "wLength from the buffer";
    EXPECT_EQ(velmo->state().sampleRate, 96000u);

    WDF_USB_CONTROL_SETUP_PACKET get;
    // Shifting kClockEntity left by 8 puts the entity in the high byte of wIndex, with interface 0
    // in the low byte.
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&get, BmRequestDeviceToHost, BmRequestToInterface, 1, 0x0100,
                                            device::kClockEntity << 8);
    ULONG rate = 0, moved = 0;
    ASSERT_EQ(control(get, &rate, sizeof rate, &moved), STATUS_SUCCESS);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(rate, 96000u);

    // A vendor IN request the device answers shorter than asked: a short transfer succeeds.
    WDF_USB_CONTROL_SETUP_PACKET level;
    // The device answers one byte into an 8-byte buffer. A short reply still succeeds, and moved
    // reports 1.
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&level, BmRequestDeviceToHost, BmRequestToDevice,
                                             device::kFeatureLevelRequest, 0, 2);
    std::uint8_t reply[8]{};
    ASSERT_EQ(control(level, reply, sizeof reply, &moved), STATUS_SUCCESS);
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(reply[0], 2);

    // No data stage: a vendor OUT request with its value in wValue.
    WDF_USB_CONTROL_SETUP_PACKET thru;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&thru, BmRequestHostToDevice, BmRequestToDevice,
                                             device::kDirectThruRequest, 1, 3);
    // No buffer and a length of 0 give a setup packet with no data stage. The effect shows only in
    // the device's state.
    ASSERT_EQ(control(thru, nullptr, 0, &moved), STATUS_SUCCESS);
    EXPECT_TRUE(velmo->state().current.directThru[0]);

    WDF_USB_CONTROL_SETUP_PACKET unknown;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&unknown, BmRequestDeviceToHost, BmRequestToDevice, 0x77, 0, 0);
    // The device stalls a request code it does not handle, and the stall reaches the driver as
    // STATUS_UNSUCCESSFUL.
    EXPECT_EQ(control(unknown, reply, 1, &moved), STATUS_UNSUCCESSFUL) << "stalled";
}

TEST_F(UsbRequests, FaultsOnTheDefaultPipeCompleteWithTheSystemsStatus) {
    struct Case {
        const char* name;
        usb::FaultKind kind;
        NTSTATUS status;
        ULONG moved;
        kclock::Nanos took;  // virtual time the transfer took, -1: don't care
    } cases[] = {
        {"no answer until the time-out", usb::FaultKind::NoAnswer, STATUS_IO_TIMEOUT, 0,
         100 * kclock::kMillisecond},
        {"an empty reply", usb::FaultKind::ShortReply, STATUS_SUCCESS, 0, 250 * kclock::kMicrosecond},
        {"a stall", usb::FaultKind::Stall, STATUS_UNSUCCESSFUL, 0, 250 * kclock::kMicrosecond},
        {"a transaction error", usb::FaultKind::PacketError, STATUS_UNSUCCESSFUL, 0, -1},
        {"a late reply", usb::FaultKind::Late, STATUS_SUCCESS, 1,
         250 * kclock::kMicrosecond + 8 * usb::kMicroframeNanos},
        {"removal in the middle", usb::FaultKind::RemoveDevice, STATUS_DEVICE_NOT_CONNECTED, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usb::Fault fault;
        fault.kind = c.kind;
        // The fault is keyed to this request code so it hits only the vendor request sent below.
        fault.request = device::kFeatureLevelRequest;
        int id = bus.addFault(fault);
        // Start on a microframe boundary so the time is exact.
        clock.advanceTo((clock.now() / usb::kMicroframeNanos + 1) * usb::kMicroframeNanos);
        kclock::Nanos start = clock.now();
        WDF_USB_CONTROL_SETUP_PACKET level;
        WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&level, BmRequestDeviceToHost, BmRequestToDevice,
                                                 device::kFeatureLevelRequest, 0, 2);
        std::uint8_t reply = 0;
        // Preset to 99 so the check proves the call writes the count even when it fails.
        ULONG moved = 99;
        // The 100 ms time-out is what the no-answer case expects to use up. The late case takes 8
        // microframes (1 ms) beyond the usual 250 µs.
        EXPECT_EQ(control(level, &reply, 1, &moved, WDF_REL_TIMEOUT_IN_MS(100)), c.status);
        EXPECT_EQ(moved, c.moved);
        if (c.took >= 0) {
            EXPECT_EQ(clock.now() - start, c.took);
        }
        // Each case must hit its fault exactly once. It is then removed so the next case starts
        // without it.
        EXPECT_EQ(bus.faultHits(id), 1u);
        bus.removeFault(id);
    }
}

TEST_F(UsbRequests, AsynchronousControlTransferCompletesAtDispatchLevel) {
    void* buffer;
    // Four bytes, the size of the sampling rate read back below.
    WDFMEMORY memory = newMemory(4, &buffer);
    WDFREQUEST request = newRequest(WdfUsbTargetDeviceGetIoTarget(usbDevice));
    WDF_USB_CONTROL_SETUP_PACKET get;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&get, BmRequestDeviceToHost, BmRequestToInterface, 1, 0x0100,
                                            device::kClockEntity << 8);
    ASSERT_EQ(WdfUsbTargetDeviceFormatRequestForControlTransfer(usbDevice, request, &get, memory, nullptr),
              STATUS_SUCCESS);
    ASSERT_TRUE(send(request, WdfUsbTargetDeviceGetIoTarget(usbDevice)));
    // The send only queues the request; completion needs the bus's clock to advance.
    EXPECT_TRUE(completions.empty()) << "completes on the bus's time, not inside the send";
    runUntilCompletions(1);
    EXPECT_EQ(completions[0].status, STATUS_SUCCESS);
    EXPECT_EQ(completions[0].information, 4u);
    EXPECT_EQ(completions[0].irql, DISPATCH_LEVEL);
    EXPECT_EQ(completions[0].usbType, WdfUsbRequestTypeDeviceControlTransfer);
    // The rate the device reports after configure(), with no rate set in this test.
    EXPECT_EQ(*static_cast<ULONG*>(buffer), 48000u);

    // A stopped target refuses new requests; started again, it takes them.
    WdfIoTargetStop(WdfUsbTargetDeviceGetIoTarget(usbDevice), WdfIoTargetCancelSentIo);
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    // A completed request must be reused before it can be formatted and sent again.
    WdfRequestReuse(request, &reuse);
    ASSERT_EQ(WdfUsbTargetDeviceFormatRequestForControlTransfer(usbDevice, request, &get, memory, nullptr),
              STATUS_SUCCESS);
    // A stopped target fails the send at once and leaves an invalid-device-state status on the
    // request.
    EXPECT_FALSE(send(request, WdfUsbTargetDeviceGetIoTarget(usbDevice)));
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_INVALID_DEVICE_STATE);
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetDeviceGetIoTarget(usbDevice)), STATUS_SUCCESS);
    EXPECT_TRUE(send(request, WdfUsbTargetDeviceGetIoTarget(usbDevice)));
    // Waits for the second completion, that of the request accepted after the restart.
    runUntilCompletions(2);
}

// A URB of the control functions, built as a driver builds it.
struct UrbCase {
    const char* name;
    USHORT function;
    UCHAR descriptorType, index;
    USHORT languageId;
    UCHAR request;
    USHORT value, index16;
    ULONG flags, length;
    SetupBytes expected;
    NTSTATUS status;
    USBD_STATUS usbd;
    ULONG moved;
};

TEST_F(UsbRequests, ControlUrbsBecomeTheSetupPacketsTheyDescribe) {
    // The product string is 2 + 2 × 13 = 28 bytes: a two-byte header and 13 two-byte characters.
    // Both class cases address the clock with wIndex 0x2800 and move 4 bytes.
    const UrbCase cases[] = {
        {"product string",
         URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
         USB_STRING_DESCRIPTOR_TYPE,
         2,
         0x0409,
         0,
         0,
         0,
         0,
         255,
         {0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0xFF, 0x00},
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         2 + 2 * 13},
        {"device descriptor head",
         URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
         USB_DEVICE_DESCRIPTOR_TYPE,
         0,
         0,
         0,
         0,
         0,
         0,
         8,
         {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00},
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         8},
        {"interface descriptor the device lacks",
         URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE,
         0x22,
         0,
         3,
         0,
         0,
         0,
         0,
         64,
         {0x81, 0x06, 0x00, 0x22, 0x03, 0x00, 0x40, 0x00},
         STATUS_UNSUCCESSFUL,
         USBD_STATUS_STALL_PID,
         0},
        {"vendor IN",
         URB_FUNCTION_VENDOR_DEVICE,
         0,
         0,
         0,
         device::kFeatureLevelRequest,
         0,
         2,
         USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK,
         1,
         {0xC0, 0xB3, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         1},
        {"class OUT to the clock",
         URB_FUNCTION_CLASS_INTERFACE,
         0,
         0,
         0,
         1,
         0x0100,
         0x2800,
         0,
         4,
         {0x21, 0x01, 0x00, 0x01, 0x00, 0x28, 0x04, 0x00},
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         4},
        {"class IN to the clock",
         URB_FUNCTION_CLASS_INTERFACE,
         0,
         0,
         0,
         1,
         0x0100,
         0x2800,
         USBD_TRANSFER_DIRECTION_IN,
         4,
         {0xA1, 0x01, 0x00, 0x01, 0x00, 0x28, 0x04, 0x00},
         STATUS_SUCCESS,
         USBD_STATUS_SUCCESS,
         4},
    };
    for (const UrbCase& c : cases) {
        SCOPED_TRACE(c.name);
        URB urb{};
        std::uint8_t data[255];
        // The buffer starts with 44100, so the class OUT case sets the device's rate to that
        // value. The final check relies on this.
        std::uint32_t rate = 44100;
        std::memcpy(data, &rate, 4);
        // Fills whichever URB layout the function uses. Both layouts begin with the header, and
        // the result is read back through the shared control-transfer view.
        if (c.function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ||
            c.function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE) {
            auto& d = urb.UrbControlDescriptorRequest;
            d.Hdr.Length = sizeof d;
            d.Hdr.Function = c.function;
            d.DescriptorType = c.descriptorType;
            d.Index = c.index;
            d.LanguageId = c.languageId;
            d.TransferBuffer = data;
            d.TransferBufferLength = c.length;
        } else {
            auto& v = urb.UrbControlVendorClassRequest;
            v.Hdr.Length = sizeof v;
            v.Hdr.Function = c.function;
            v.TransferFlags = c.flags;
            v.Request = c.request;
            v.Value = c.value;
            v.Index = c.index16;
            v.TransferBuffer = data;
            v.TransferBufferLength = c.length;
        }
        EXPECT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(usbDevice, WDF_NO_HANDLE, nullptr, &urb), c.status);
        EXPECT_EQ(lastSetup(), c.expected);
        EXPECT_EQ(urb.UrbHeader.Status, c.usbd);
        // The bytes actually moved replace the requested length, so a stalled request reports 0.
        EXPECT_EQ(urb.UrbControlTransfer.TransferBufferLength, c.moved);
    }
    EXPECT_EQ(velmo->state().sampleRate, 44100u);
}

TEST_F(UsbRequests, UrbsTheStackRefusesNeverReachTheDevice) {
    // Recorded first so the last check can show that none of the refused URBs reached the device.
    std::size_t before = velmo->requestLog().size();
    URB urb{};
    urb.UrbHeader.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    // An unknown function code is refused with INVALID_URB_FUNCTION.
    urb.UrbHeader.Function = 0x0099;
    EXPECT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(usbDevice, WDF_NO_HANDLE, nullptr, &urb),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_INVALID_URB_FUNCTION);

    // A header that claims less than its function's layout.
    urb.UrbHeader.Function = URB_FUNCTION_VENDOR_DEVICE;
    urb.UrbHeader.Length = sizeof(_URB_HEADER);
    EXPECT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(usbDevice, WDF_NO_HANDLE, nullptr, &urb),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);

    // Data expected but no buffer given.
    urb.UrbHeader.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    // TransferBuffer is still null from the zeroed URB while 4 bytes are asked for, so the URB is
    // refused.
    urb.UrbControlVendorClassRequest.TransferBufferLength = 4;
    EXPECT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(usbDevice, WDF_NO_HANDLE, nullptr, &urb),
              STATUS_INVALID_PARAMETER);

    // An isochronous URB naming no pipe of this device.
    URB iso{};
    iso.UrbIsochronousTransfer.Hdr.Length = sizeof(_URB_ISOCH_TRANSFER);
    iso.UrbIsochronousTransfer.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    // The handle is the URB's own address, not a pipe of this device, so the stack answers
    // INVALID_PIPE_HANDLE.
    iso.UrbIsochronousTransfer.PipeHandle = &iso;
    iso.UrbIsochronousTransfer.NumberOfPackets = 1;
    EXPECT_EQ(WdfUsbTargetDeviceSendUrbSynchronously(usbDevice, WDF_NO_HANDLE, nullptr, &iso),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(iso.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    EXPECT_EQ(velmo->requestLog().size(), before);
}

TEST_F(UsbRequests, UrbRequestsFormattedForTheDeviceCompleteWithTheirUrb) {
    // Moves the bus five frames on, so the frame number read below is past the start.
    clock.advanceBy(5 * kclock::kMillisecond);
    void* buffer;
    WDFMEMORY memory = newMemory(sizeof(URB), &buffer);
    // The URB lives in framework memory, so the completed request writes the frame number there.
    auto* urb = static_cast<PURB>(buffer);
    urb->UrbHeader.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
    urb->UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    WDFREQUEST request = newRequest(WdfUsbTargetDeviceGetIoTarget(usbDevice));
    ASSERT_EQ(WdfUsbTargetDeviceFormatRequestForUrb(usbDevice, request, memory, nullptr), STATUS_SUCCESS);
    ASSERT_TRUE(send(request, WdfUsbTargetDeviceGetIoTarget(usbDevice)));
    runUntilCompletions(1);
    EXPECT_EQ(completions[0].status, STATUS_SUCCESS);
    EXPECT_EQ(completions[0].usbType, WdfUsbRequestTypeDeviceUrb);
    ULONG frame = 0;
    ASSERT_EQ(WdfUsbTargetDeviceRetrieveCurrentFrameNumber(usbDevice, &frame), STATUS_SUCCESS);
    // Nothing advances the clock between completion and this synchronous read, so both see the
    // same frame.
    EXPECT_EQ(urb->UrbGetCurrentFrameNumber.FrameNumber, frame);
    EXPECT_EQ(frame, bus.currentFrame());

    // The URB memory must hold at least a header.
    WDFMEMORY tiny = newMemory(8, &buffer);
    EXPECT_EQ(WdfUsbTargetDeviceFormatRequestForUrb(usbDevice, request, tiny, nullptr),
              STATUS_INVALID_PARAMETER);
    // The offset starts at the end of the buffer, so the 16-byte range lies entirely outside it.
    WDFMEMORY_OFFSET outside{sizeof(URB), 16};
    EXPECT_EQ(WdfUsbTargetDeviceFormatRequestForUrb(usbDevice, request, memory, &outside),
              STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace hv::wdf::test
