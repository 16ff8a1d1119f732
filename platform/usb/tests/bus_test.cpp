// Enumeration, control, bulk and interrupt transfers on the virtual clock.
#include "bus_fixture.h"

namespace hv::usb::test {
namespace {

using BusTest = BusFixture;

TEST_F(BusTest, EnumeratesLikeAHubDriverAndKeepsTheDescriptors) {
    ASSERT_EQ(address, 1);
    ASSERT_EQ(device->controls.size(), 4u);
    EXPECT_EQ(device->controls[0].bRequest, USB_REQUEST_SET_ADDRESS);
    EXPECT_EQ(device->controls[0].wValue, 1);
    EXPECT_EQ(device->controls[1].wValue, USB_DEVICE_DESCRIPTOR_TYPE << 8);
    EXPECT_EQ(device->controls[2].wLength, 9);
    EXPECT_EQ(device->controls[3].wLength, fakeConfiguration().size());
    auto descriptor = bus.deviceDescriptor(address);
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->idVendor, 0x1234);
    EXPECT_EQ(bus.configurationDescriptor(address), fakeConfiguration());
    // Not configured yet: no endpoint but the default pipe.
    EXPECT_EQ(bus.configurationValue(address), 0);
    EXPECT_FALSE(bus.endpoint(address, kBulkIn));
}

TEST_F(BusTest, FollowsConfigurationAndAlternateSettingsTheDeviceAccepted) {
    configure(false);
    EXPECT_EQ(bus.configurationValue(address), 1);
    ASSERT_TRUE(bus.endpoint(address, kBulkIn));
    EXPECT_EQ(bus.endpoint(address, kInterruptIn)->intervalMicroframes, 8u);
    EXPECT_FALSE(bus.endpoint(address, kIsoIn));
    EXPECT_EQ(bus.alternateSetting(address, 1), 0);

    EXPECT_EQ(control(0x01, USB_REQUEST_SET_INTERFACE, 1, 1), USBD_STATUS_SUCCESS);
    auto isoEndpoint = bus.endpoint(address, kIsoIn);
    ASSERT_TRUE(isoEndpoint);
    EXPECT_EQ(isoEndpoint->type, EndpointType::Isochronous);
    EXPECT_EQ(isoEndpoint->bytesPerMicroframe, kIsoMaxPacket);
    EXPECT_EQ(bus.endpoint(address, kIsoInSlow)->intervalMicroframes, 8u);

    // Back to alternate 0: the streaming endpoints go, pending transfers on them are cancelled.
    auto pendingIso = iso(kIsoIn, 8, kIsoMaxPacket, bus.currentFrame() + 5);
    bus.submit(address, pendingIso->transfer);
    EXPECT_EQ(control(0x01, USB_REQUEST_SET_INTERFACE, 0, 1), USBD_STATUS_SUCCESS);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].transfer->status, USBD_STATUS_CANCELED);
    EXPECT_FALSE(bus.endpoint(address, kIsoIn));
}

TEST_F(BusTest, ControlTransferCompletesAtTheEndOfTheNextMicroframe) {
    clock.advanceTo(kMicroframeNanos * 10 + 30 * kclock::kMicrosecond);  // inside microframe 10
    std::vector<std::uint8_t> data(8);
    Transfer t;
    t.setup = {0xC0, 5, 0x40, 0, 8};
    withData(t, data, 8);
    bus.submit(address, t);
    clock.advanceTo(kMicroframeNanos * 12 - 1);
    EXPECT_TRUE(completed.empty());
    clock.advanceTo(kMicroframeNanos * 12);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(t.status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(t.actualLength, 5u);  // the fake answers bRequest bytes
    EXPECT_EQ(data[0], 0x40);
    EXPECT_EQ(data[4], 0x44);
}

TEST_F(BusTest, ControlOutCarriesTheDataStageAndStallsAreReported) {
    std::vector<std::uint8_t> data{1, 2, 3};
    EXPECT_EQ(control(0x40, 7, 0, 0, &data, 3), USBD_STATUS_SUCCESS);
    EXPECT_EQ(device->lastVendorOut, (std::vector<std::uint8_t>{1, 2, 3}));
    device->stallVendor = true;
    EXPECT_EQ(control(0x40, 7, 0, 0), USBD_STATUS_STALL_PID);
    // A stalled default pipe takes the next setup packet.
    device->stallVendor = false;
    EXPECT_EQ(control(0x40, 7, 0, 0), USBD_STATUS_SUCCESS);
}

TEST_F(BusTest, UnansweredControlTimesOutAndHoldsTheDefaultPipeUntilThen) {
    Fault noAnswer = fault(FaultKind::NoAnswer, 0);
    noAnswer.request = 9;
    bus.addFault(noAnswer);
    Transfer first, second;
    first.setup = {0x40, 9, 0, 0, 0};
    first.timeout = kclock::kSecond;
    second.setup = {0x40, 10, 0, 0, 0};
    track(first);
    track(second);
    bus.submit(address, first);
    bus.submit(address, second);
    clock.advanceTo(kclock::kSecond - 1);
    EXPECT_TRUE(completed.empty());
    clock.advanceTo(kclock::kSecond);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(first.status, USBD_STATUS_CANCELED);
    EXPECT_TRUE(first.timedOut);
    // The next setup goes out in the microframe after the time-out.
    clock.advanceBy(2 * kMicroframeNanos);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(second.status, USBD_STATUS_SUCCESS);
    EXPECT_FALSE(second.timedOut);
}

TEST_F(BusTest, BulkInWaitsForTheDeviceToHaveData) {
    configure(false);
    std::vector<std::uint8_t> buffer(512);
    Transfer t;
    t.endpoint = kBulkIn;
    withData(t, buffer, 512);
    bus.submit(address, t);
    runFrames(5);
    EXPECT_TRUE(completed.empty());  // NAKed
    Microframe m = bus.currentMicroframe() + 1;
    clock.advanceTo(bus.timeOfMicroframe(m) + 40 * kclock::kMicrosecond);
    device->send({9, 8, 7});
    // Carried in the next microframe, complete at its end.
    clock.advanceTo(bus.timeOfMicroframe(m + 2) - 1);
    EXPECT_TRUE(completed.empty());
    clock.advanceTo(bus.timeOfMicroframe(m + 2));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(t.actualLength, 3u);
    EXPECT_EQ(buffer[2], 7);
}

TEST_F(BusTest, BulkOutIsRetriedAfterTheDeviceHadNoRoom) {
    configure(false);
    device->setBulkOutBusy(true);
    std::vector<std::uint8_t> data{1, 2, 3, 4};
    Transfer t;
    t.endpoint = kBulkOut;
    withData(t, data, 4);
    bus.submit(address, t);
    runFrames(2);
    EXPECT_TRUE(completed.empty());
    device->setBulkOutBusy(false);
    runFrames(1);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(t.actualLength, 4u);
    ASSERT_EQ(device->bulkOutReceived.size(), 1u);
    EXPECT_EQ(device->bulkOutReceived[0], data);
}

TEST_F(BusTest, StalledBulkEndpointStaysHaltedUntilReset) {
    configure(false);
    bus.addFault(fault(FaultKind::Stall, kBulkOut));
    std::vector<std::uint8_t> data{1};
    Transfer a, b, c;
    for (Transfer* t : {&a, &b, &c}) {
        t->endpoint = kBulkOut;
        t->buffer = data.data();
        t->length = 1;
        track(*t);
    }
    bus.submit(address, a);
    runFrames(1);
    EXPECT_EQ(a.status, USBD_STATUS_STALL_PID);
    bus.submit(address, b);
    runFrames(1);
    EXPECT_EQ(b.status, USBD_STATUS_ENDPOINT_HALTED);

    std::size_t before = device->controls.size();
    EXPECT_EQ(bus.resetEndpoint(address, kBulkOut), USBD_STATUS_SUCCESS);
    ASSERT_EQ(device->controls.size(), before + 1);
    EXPECT_EQ(device->controls.back().bRequest, USB_REQUEST_CLEAR_FEATURE);
    EXPECT_EQ(device->controls.back().wIndex, kBulkOut);
    bus.submit(address, c);
    runFrames(1);
    EXPECT_EQ(c.status, USBD_STATUS_SUCCESS);
}

// Transfers the bus cannot carry complete at once with the reason.
TEST_F(BusTest, TransfersTheBusCannotCarryAreRefusedAtOnce) {
    configure(false);
    struct Case {
        const char* what;
        std::uint8_t endpoint;
        USB_DEFAULT_PIPE_SETUP_PACKET setup;
        std::size_t room;
        USBD_STATUS status;
    };
    const Case cases[] = {
        {"a control data stage longer than the buffer",
         0,
         {0xC0, 5, 0, 0, 4},
         2,
         USBD_STATUS_INVALID_PARAMETER},
        {"an endpoint of an alternate setting not selected", kIsoIn, {}, 64, USBD_STATUS_INVALID_PIPE_HANDLE},
    };
    for (const Case& c : cases) {
        completed.clear();
        std::vector<std::uint8_t> data(c.room);
        Transfer t;
        t.endpoint = c.endpoint;
        t.setup = c.setup;
        bus.submit(address, withData(t, data, c.room));
        clock.advanceBy(0);
        ASSERT_EQ(completed.size(), 1u) << c.what;
        EXPECT_EQ(t.status, c.status) << c.what;
    }
}

TEST_F(BusTest, UnplugEndsPendingTransfersAndTellsObservers) {
    configure(false);
    std::vector<std::pair<std::uint8_t, bool>> events;
    bus.addObserver([&](std::uint8_t a, bool attached) { events.push_back({a, attached}); });
    std::vector<std::uint8_t> buffer(64);
    Transfer t;
    t.endpoint = kBulkIn;
    withData(t, buffer, 64);
    bus.submit(address, t);
    runFrames(1);
    bus.detach(address);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(t.status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(events, (std::vector<std::pair<std::uint8_t, bool>>{{1, false}}));
    EXPECT_EQ(device->port, nullptr);

    // Anything sent afterwards fails the same way.
    Transfer after;
    after.setup = {0x40, 1, 0, 0, 0};
    track(after);
    bus.submit(address, after);
    clock.advanceBy(0);
    EXPECT_EQ(after.status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(bus.pendingTransfers(), 0u);
}

// A device that drops off the bus when asked to, and comes back as another device.
class Leaver : public FakeFunction {
public:
    std::shared_ptr<Function> comeBackAs;
    ControlResult control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<const std::uint8_t> out,
                          std::span<std::uint8_t> in) override {
        if (setup.bmRequestType == 0x21 && setup.bRequest == 0) {
            port->leaveBus(10 * kclock::kMillisecond, comeBackAs);
            return {Handshake::Nak, 0};  // gone before the status stage
        }
        return FakeFunction::control(setup, out, in);
    }
};

TEST(BusDeparture, DeviceThatLeavesTheBusEndsItsRequestAndComesBackLater) {
    kclock::VirtualClock clock;
    Bus bus(clock);
    auto leaver = std::make_shared<Leaver>();
    auto successor = std::make_shared<FakeFunction>();
    leaver->comeBackAs = successor;
    std::uint8_t address = bus.attach(leaver);
    std::vector<std::pair<std::uint8_t, bool>> events;
    bus.addObserver([&](std::uint8_t a, bool attached) { events.push_back({a, attached}); });

    Transfer detach;
    detach.setup = {0x21, 0, 0, 0, 0};
    bool done = false;
    detach.onComplete = [&](Transfer&) { done = true; };
    bus.submit(address, detach);
    clock.advanceBy(kFrameNanos);
    EXPECT_TRUE(done);
    EXPECT_EQ(detach.status, USBD_STATUS_DEVICE_GONE);
    EXPECT_TRUE(bus.addresses().empty());
    clock.advanceBy(10 * kclock::kMillisecond);
    ASSERT_EQ(bus.addresses().size(), 1u);
    EXPECT_EQ(bus.function(bus.addresses()[0]), successor);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].second);
    EXPECT_TRUE(events[1].second);
}

TEST(BusLifetime, DestroyingTheBusEndsWhatIsPending) {
    kclock::VirtualClock clock;
    Transfer t;
    USBD_STATUS seen = USBD_STATUS_PENDING;
    t.setup = {0x40, 9, 0, 0, 0};
    t.onComplete = [&](Transfer& x) { seen = x.status; };
    {
        Bus bus(clock);
        std::uint8_t address = bus.attach(std::make_shared<FakeFunction>());
        bus.addFault(fault(FaultKind::NoAnswer));
        bus.submit(address, t);
        clock.advanceBy(kFrameNanos);
    }
    EXPECT_EQ(seen, USBD_STATUS_DEVICE_GONE);
    clock.advanceBy(kclock::kSecond);  // nothing of the bus may run any more
}

}  // namespace
}  // namespace hv::usb::test
