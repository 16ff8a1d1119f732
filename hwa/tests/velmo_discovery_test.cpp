// Discovery and hot-plug against the kernel driver and the Velmo model: a device present at start
// with the identity it reports, devices pulled off the bus and put back, one held of two, and the
// devices that are no audio interface for this layer: one in firmware-update mode (also after a
// detach into it), and one of the audio class seen by a factory of another class.
#include <hwa/audio_interface_device.h>
#include <hwa/usb_device_factory.h>
#include <hwa/xmos_device.h>

#include "support/identity.h"
#include "support/machine_test.h"
#include "support/velmo_machine.h"

#include <hvaudio_protocol.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace HV::HWA2;
using HV::HWA2::test::Identity;
using HV::HWA2::test::identityOf;
using HV::HWA2::test::pumpPending;
using HV::HWA2::test::pumpUntil;
using HV::HWA2::test::VelmoMachine;

namespace {

hv::device::VelmoLayout withSerial(const std::u16string& serial) {
    hv::device::VelmoLayout layout;
    layout.serialNumber = serial;
    return layout;
}

class VelmoDiscoveryTest : public HV::HWA2::test::MachineTest<VelmoMachine> {};

TEST_F(VelmoDiscoveryTest, PresentDeviceIsOpenedWithTheIdentityItReports) {
    struct Case {
        const char* what;
        std::u16string serial;
        std::uint16_t firmware;
    } const cases[] = {
        {"with a serial number", u"VLM2417A0042", 0x0104},
        {"without a serial-number string", u"", 0x0210},
    };
    for (const auto& c : cases) {
        hv::device::VelmoLayout layout = withSerial(c.serial);
        layout.firmwareVersion = c.firmware;
        std::size_t index = 0;
        ASSERT_NE(machine_.plug(layout, false, &index), 0) << c.what;
        changes_ = 0;
        EXPECT_TRUE(start()) << c.what;
        EXPECT_EQ(changes_, 1) << c.what;  // before start returned
        EXPECT_EQ(identityOf(device_.deviceInfo()), Identity(velmo::kVendorId, velmo::kProductId, c.firmware,
                                                             u"Korvane", u"Korvane Velmo", c.serial))
            << c.what;
        if (!c.serial.empty()) {
            EXPECT_EQ(device_.device()->path(), VelmoMachine::audioPath(c.serial)) << c.what;
        }
        std::u16string version;
        EXPECT_TRUE(device_.driverVersionString(version));
        EXPECT_EQ(version, u"4.2.0");

        // The driver answers through the handle discovery opened.
        LatencyInfo latency{};
        EXPECT_TRUE(device_.readLatencyInfo(latency)) << c.what;

        device_.stop();  // closes without a callback
        EXPECT_FALSE(device_.isConnected()) << c.what;
        EXPECT_EQ(changes_, 1) << c.what;
        ASSERT_TRUE(machine_.pull(index)) << c.what;
    }
}

TEST_F(VelmoDiscoveryTest, StringsTheDeviceRefusesAreLeftEmpty) {
    ASSERT_NE(machine_.plug(withSerial(u"VLM0001")), 0);
    // Every descriptor request from now on is stalled; the driver answers the device descriptor
    // itself, so only the strings are lost.
    hv::usb::Fault stall;
    stall.kind = hv::usb::FaultKind::Stall;
    stall.endpoint = 0;
    stall.request = USB_REQUEST_GET_DESCRIPTOR;
    stall.count = 0;
    const int fault = machine_.usbBus().addFault(stall);

    EXPECT_TRUE(start());
    EXPECT_EQ(machine_.usbBus().faultHits(fault), 3u);
    EXPECT_EQ(identityOf(device_.deviceInfo()),
              Identity(velmo::kVendorId, velmo::kProductId, 0x0104, u"", u"", u""));
}

TEST_F(VelmoDiscoveryTest, PullingAndPuttingBackReachTheOwner) {
    EXPECT_FALSE(start());
    EXPECT_EQ(changes_, 0);

    std::size_t index = 0;
    ASSERT_NE(machine_.plug(withSerial(u"VLM0001"), false, &index), 0);
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 1; }));
    EXPECT_TRUE(device_.isConnected());
    EXPECT_EQ(device_.device()->path(), VelmoMachine::audioPath(u"VLM0001"));

    ASSERT_TRUE(machine_.pull(index));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(device_.isConnected());
    EXPECT_TRUE(device_.device()->path().empty());
    BufferConfig config{};
    EXPECT_FALSE(device_.readBufferConfig(config));

    // Back on the bus it is opened again, and the driver answers through the new handle.
    ASSERT_TRUE(machine_.putBack(index));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 3; }));
    EXPECT_TRUE(device_.isConnected());
    EXPECT_EQ(device_.device()->path(), VelmoMachine::audioPath(u"VLM0001"));
    EXPECT_TRUE(device_.readBufferConfig(config));
}

TEST_F(VelmoDiscoveryTest, OneOfTwoIsHeldAndTheOtherTakenOnlyWhenItArrivesAgain) {
    std::size_t first = 0;
    std::size_t second = 0;
    ASSERT_NE(machine_.plug(withSerial(u"VLM0001"), false, &first), 0);
    ASSERT_NE(machine_.plug(withSerial(u"VLM0002"), false, &second), 0);
    EXPECT_TRUE(start());
    EXPECT_EQ(changes_, 1);
    const std::u16string held = device_.device()->path();
    const bool heldFirst = held == VelmoMachine::audioPath(u"VLM0001");
    ASSERT_TRUE(heldFirst || held == VelmoMachine::audioPath(u"VLM0002"));
    const std::size_t heldIndex = heldFirst ? first : second;
    const std::size_t otherIndex = heldFirst ? second : first;

    // The other one going and coming back changes nothing while one is held.
    ASSERT_TRUE(machine_.pull(otherIndex));
    ASSERT_TRUE(machine_.putBack(otherIndex));
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(device_.device()->path(), held);

    // The held one going closes the device; the other, still present, is not taken up...
    ASSERT_TRUE(machine_.pull(heldIndex));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(device_.isConnected());

    // ...until it arrives again.
    ASSERT_TRUE(machine_.pull(otherIndex));
    ASSERT_TRUE(machine_.putBack(otherIndex));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 3; }));
    EXPECT_NE(device_.device()->path(), held);
    EXPECT_TRUE(device_.isConnected());
}

TEST_F(VelmoDiscoveryTest, ADeviceInFirmwareUpdateModeIsNoAudioInterface) {
    // Its interface opens and identifies, but the driver serves it no audio requests.
    ASSERT_NE(machine_.plug(withSerial(u"VLM0009"), true), 0);
    XMOSDevice loader;
    ASSERT_TRUE(loader.open(VelmoMachine::audioPath(u"VLM0009", velmo::kDfuProductId)));
    EXPECT_EQ(loader.info().productId, velmo::kDfuProductId);
    loader.close();

    EXPECT_FALSE(start());
    EXPECT_EQ(changes_, 0);
    EXPECT_FALSE(device_.isConnected());

    // A run-time device arriving later is taken.
    ASSERT_NE(machine_.plug(withSerial(u"VLM0001")), 0);
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 1; }));
    EXPECT_EQ(device_.device()->path(), VelmoMachine::audioPath(u"VLM0001"));
}

TEST_F(VelmoDiscoveryTest, ADetachIntoFirmwareUpdateDropsTheDeviceUntilItRestarts) {
    ASSERT_NE(machine_.plug(withSerial(u"VLM0001")), 0);
    ASSERT_TRUE(start());

    // The maker's detach request: the device leaves the bus and comes back in firmware-update mode.
    std::size_t seen = machine_.broadcastCount();
    EXPECT_EQ(device_.device()->deviceIoControl(IOCTL_HVDFU_VENDOR_REQUEST_F0, nullptr, 0, nullptr, 0,
                                                nullptr, 0, nullptr),
              0u);
    ASSERT_TRUE(machine_.awaitBroadcasts(seen + 2));  // the removal, then the loader's arrival
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(device_.isConnected());
    pumpPending();
    EXPECT_EQ(changes_, 2);

    // The loader's restart brings the run-time device back, and it is opened again.
    XMOSDevice loader;
    ASSERT_TRUE(loader.open(VelmoMachine::audioPath(u"VLM0001", velmo::kDfuProductId)));
    seen = machine_.broadcastCount();
    EXPECT_EQ(
        loader.deviceIoControl(IOCTL_HVDFU_VENDOR_REQUEST_F1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
        0u);
    loader.close();
    ASSERT_TRUE(machine_.awaitBroadcasts(seen + 2));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 3; }));
    EXPECT_EQ(device_.device()->path(), VelmoMachine::audioPath(u"VLM0001"));
}

TEST_F(VelmoDiscoveryTest, AFactoryOfAnotherClassSeesNoneOfTheAudioInterfaces) {
    std::vector<std::u16string> other;
    USBDeviceFactory usbDevices;
    usbDevices.setCallbacks(
        [&](const USBDeviceOSHandle& h, const USBDeviceFilter&) { other.push_back(u"+" + h.path); },
        [&](const USBDeviceOSHandle& h, const USBDeviceFilter&) { other.push_back(u"-" + h.path); });
    ASSERT_NE(machine_.plug(withSerial(u"VLM0001")), 0);
    ASSERT_TRUE(
        usbDevices.start(USBDeviceFilter(USBDevice::kKindUSB, kUsbGuidMagic, "IOUSBDevice", 0, 0), true));
    EXPECT_TRUE(start());

    std::size_t index = 0;
    ASSERT_NE(machine_.plug(withSerial(u"VLM0002"), false, &index), 0);
    ASSERT_TRUE(machine_.pull(index));
    ASSERT_TRUE(machine_.pull(0));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_TRUE(other.empty());
    usbDevices.stop();
}

}  // namespace
