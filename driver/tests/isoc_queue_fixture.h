// A framework driver with one device: a Korvane Velmo on the simulated USB bus, configured with
// both streaming interfaces at their setting 1, so the queue's requests go to real pipes (audio
// in, audio out, feedback). The clock is virtual unless a test asks for the real one.
#pragma once

#include <isoc_usb_request_queue.h>

#include <wdf/internal/fx_usb.h>
#include <wdf/internal/kernel_context.h>
#include <wdf/wdf.h>
#include <wdf/wdfusb.h>

#include <device/velmo_device.h>

#include <kclock/real_clock.h>
#include <kclock/virtual_clock.h>
#include <usb/bus.h>

#include <gtest/gtest.h>

#include <memory>

namespace drvtest {

// Pool tag whose allocation counters the tests compare before and after streaming, to show that
// nothing is taken from the pool once the queues exist.
constexpr ULONG kDriverTag = makePoolTag("HVKC");
constexpr ULONG kInFlags = USBD_TRANSFER_DIRECTION_IN;
constexpr ULONG kOutFlags = USBD_TRANSFER_DIRECTION_OUT;
// Feedback reads start as soon as possible, so their requests are sent with start frame 0 and the
// bus places them back to back.
constexpr ULONG kFeedbackFlags = USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP;

class IsocQueueFixture : public ::testing::Test {
protected:
    // The clock member is declared before the bus, so it is built first and the bus can take a
    // reference to it. The kernel clock is set before any framework object exists. The live-object
    // count is sampled before the driver is created, so the destructor can check that everything
    // built here was freed.
    explicit IsocQueueFixture(bool realClock = false)
        : clock(realClock ? static_cast<hv::kclock::Clock*>(new hv::kclock::RealClock)
                          : new hv::kclock::VirtualClock),
          bus(*clock) {
        hv::wdf::setKernelClock(clock.get());
        objectsBefore = hv::wdf::liveObjectCount();
        velmo = std::make_shared<hv::device::VelmoDevice>();
        address = bus.attach(velmo);
        busDevice = std::make_unique<hv::wdf::UsbBusDevice>(bus, address);
        WDF_DRIVER_CONFIG config;
        WDF_DRIVER_CONFIG_INIT(&config, nullptr);
        // An EXPECT only records a failure, so construction goes on even if the driver or device
        // cannot be created.
        EXPECT_EQ(WdfDriverCreate(&driverObject, nullptr, nullptr, &config, &driver), STATUS_SUCCESS);
        // The fixture owns `init` and deletes it in the destructor. The create call is given a
        // copy of the pointer, so whatever it does to that copy, `init` still points at the block
        // to delete.
        init = new WDFDEVICE_INIT;
        init->bus = busDevice.get();
        PWDFDEVICE_INIT pointer = init;
        EXPECT_EQ(WdfDeviceCreate(&pointer, WDF_NO_OBJECT_ATTRIBUTES, &device), STATUS_SUCCESS);
        // Needs the device created just above, because it builds the USB target on it.
        configureStreaming();
    }

    // Runs in this order: device, driver, `init`, then a wait for clock callbacks, the
    // object-count check, and finally the bus device and kernel clock. The clock object itself
    // outlives all of these as a member.
    ~IsocQueueFixture() override {
        // The queues' requests belong to the device: the tests free their queues first.
        if (device)
            hv::wdf::fromHandle<hv::wdf::FxDevice>(device, hv::wdf::ObjectType::Device, "test")
                ->deleteObject();
        if (hv::wdf::FxDriver* d = hv::wdf::FxDriver::current()) {
            d->deleteObject();
            hv::wdf::FxDriver::setCurrent(nullptr);
        }
        delete init;
        // A completion that has just run on the real clock's thread may still hold its target.
        clock->waitForCallbacks();
        // Compared with the count taken in the constructor, so it also catches objects left behind
        // by a queue that a test did not free.
        EXPECT_EQ(hv::wdf::liveObjectCount(), objectsBefore) << "framework objects outlived the device";
        busDevice.reset();
        hv::wdf::setKernelClock(nullptr);
    }

    // Only valid when the fixture was built with the virtual clock, because the cast is unchecked.
    hv::kclock::VirtualClock& virtualClock() { return static_cast<hv::kclock::VirtualClock&>(*clock); }

    // Runs the virtual clock microframe by microframe until `done` holds (at most `limit`).
    template <class Done>
    bool runUntil(Done done, hv::kclock::Nanos limit = 2 * hv::kclock::kSecond) {
        // The condition is checked before each step, so a condition that already holds advances
        // nothing. The final `done()` re-reads the condition after the last step.
        for (hv::kclock::Nanos spent = 0; !done() && spent < limit; spent += hv::usb::kMicroframeNanos)
            virtualClock().advanceBy(hv::usb::kMicroframeNanos);
        return done();
    }
    void runFor(hv::kclock::Nanos span) {
        // The loop stops at the first step that reaches `end`, so it can overshoot it by up to one
        // microframe.
        const hv::kclock::Nanos end = clock->now() + span;
        while (clock->now() < end) virtualClock().advanceBy(hv::usb::kMicroframeNanos);
    }

    // A class request to the clock entity's interface. The entity number sits in the high byte of
    // the index and interface 0 in the low byte. The 4-byte rate is the data stage. `moved` is
    // received but not checked.
    NTSTATUS setSampleRate(ULONG rate) {
        WDF_USB_CONTROL_SETUP_PACKET packet;
        WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(&packet, BmRequestHostToDevice, BmRequestToInterface, 1,
                                                0x0100, hv::device::kClockEntity << 8);
        WDF_MEMORY_DESCRIPTOR memory;
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, &rate, sizeof rate);
        ULONG moved = 0;
        return WdfUsbTargetDeviceSendControlTransferSynchronously(usbDevice, WDF_NO_HANDLE, nullptr, &packet,
                                                                  &memory, &moved);
    }

    ULONG currentFrame() {
        ULONG frame = 0;
        // Returns 0 if the call fails, with the failure recorded.
        EXPECT_EQ(WdfUsbTargetDeviceRetrieveCurrentFrameNumber(usbDevice, &frame), STATUS_SUCCESS);
        return frame;
    }

    static ULONG maxPacketOf(WDFUSBPIPE pipe) {
        WDF_USB_PIPE_INFORMATION info;
        WDF_USB_PIPE_INFORMATION_INIT(&info);
        // The status is not checked, so a pipe the call cannot describe yields whatever the init
        // macro left in the field.
        WdfUsbTargetPipeGetInformation(pipe, &info);
        return info.MaximumPacketSize;
    }

    // Sends an entry of a queue at a start frame (the engine's part), marking it in flight.
    static NTSTATUS send(IsocUSBRequestQueue& queue, IsocUSBRequestQueue::Entry& entry, ULONG startFrame) {
        // The error count is reset because a reused URB still carries the count from its previous
        // completion.
        entry.setInFlight(true);
        entry.isoch().StartFrame = startFrame;
        entry.isoch().ErrorCount = 0;
        return queue.sendRequest(entry, WDF_NO_SEND_OPTIONS);
    }

    std::unique_ptr<hv::kclock::Clock> clock;
    hv::usb::Bus bus;
    std::shared_ptr<hv::device::VelmoDevice> velmo;
    std::uint8_t address = 0;
    std::unique_ptr<hv::wdf::UsbBusDevice> busDevice;
    DRIVER_OBJECT driverObject{};
    WDFDRIVER driver = nullptr;
    WDFDEVICE_INIT* init = nullptr;
    WDFDEVICE device = nullptr;
    // Null until `configureStreaming` creates the USB target. The three pipes below stay null
    // unless their endpoints are found.
    WDFUSBDEVICE usbDevice = nullptr;
    WDFUSBPIPE in = nullptr;
    WDFUSBPIPE out = nullptr;
    WDFUSBPIPE feedback = nullptr;
    std::size_t objectsBefore = 0;

private:
    // An ASSERT here only returns from this method, so the constructor finishes and the tests go
    // on with whatever pipes were found.
    void configureStreaming() {
        ASSERT_EQ(WdfUsbTargetDeviceCreate(device, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice), STATUS_SUCCESS);
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
        // Zero setting pairs selects the configuration with every interface at its default
        // setting. The two streaming interfaces are then moved to setting 1.
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
        ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params),
                  STATUS_SUCCESS);
        for (UCHAR index : {hv::device::kAudioOutInterface, hv::device::kAudioInInterface}) {
            WDF_USB_INTERFACE_SELECT_SETTING_PARAMS setting;
            WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&setting, 1);
            ASSERT_EQ(WdfUsbInterfaceSelectSetting(WdfUsbTargetDeviceGetInterface(usbDevice, index),
                                                   WDF_NO_OBJECT_ATTRIBUTES, &setting),
                      STATUS_SUCCESS);
        }
        // Scanned after the settings change, because an interface's configured pipes depend on its
        // current setting. Pipes are matched by endpoint address, not by position.
        for (UCHAR i = 0; i < WdfUsbTargetDeviceGetNumInterfaces(usbDevice); ++i) {
            WDFUSBINTERFACE usbInterface = WdfUsbTargetDeviceGetInterface(usbDevice, i);
            for (UCHAR p = 0; p < WdfUsbInterfaceGetNumConfiguredPipes(usbInterface); ++p) {
                WDF_USB_PIPE_INFORMATION info;
                WDF_USB_PIPE_INFORMATION_INIT(&info);
                WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(usbInterface, p, &info);
                if (info.EndpointAddress == hv::device::kAudioInEndpoint) in = pipe;
                if (info.EndpointAddress == hv::device::kAudioOutEndpoint) out = pipe;
                if (info.EndpointAddress == hv::device::kFeedbackEndpoint) feedback = pipe;
            }
        }
        ASSERT_TRUE(in && out && feedback);
    }
};

}  // namespace drvtest
