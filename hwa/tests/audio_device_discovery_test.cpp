// Discovery and hot-plug against the driver host: an interface present at start, arrivals and
// removals from `hvhost ctl`, devices that are not accepted (firmware-update mode, another driver
// on the class, another interface class), and the factory's bookkeeping of the paths it has seen.
#include <hwa/audio_interface_device.h>
#include <hwa/device_class_table.h>
#include <hwa/fx2_device.h>
#include <hwa/hid_device.h>
#include <hwa/usb_device_factory.h>
#include <hwa/velmo_interface.h>
#include <hwa/xmos_device.h>

#include "support/fake_driver_control.h"
#include "support/host_machine.h"
#include "support/identity.h"
#include "support/machine_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace HV::HWA2;
using HV::HWA2::test::FakeDevice;
using HV::HWA2::test::FakeDriverControl;
using HV::HWA2::test::HostMachine;
using HV::HWA2::test::Identity;
using HV::HWA2::test::identityOf;
using HV::HWA2::test::pumpPending;
using HV::HWA2::test::pumpUntil;

namespace {

class DiscoveryTest : public HV::HWA2::test::MachineTest<HostMachine> {};

TEST_F(DiscoveryTest, PresentInterfaceIsOpenedBeforeStartReturns) {
    const FakeDevice velmo;
    ASSERT_NE(machine_.plug(velmo), 0);
    EXPECT_TRUE(start());
    EXPECT_EQ(changes_, 1);
    EXPECT_TRUE(device_.isConnected());
    EXPECT_EQ(device_.device()->path(), HostMachine::audioPath(velmo));
    EXPECT_EQ(identityOf(device_.deviceInfo()),
              Identity(velmo::kVendorId, velmo::kProductId, 0x0100, u"Korvane", u"Velmo", u"FAKE0001"));
    std::u16string version;
    EXPECT_TRUE(device_.driverVersionString(version));
    EXPECT_EQ(version, u"4.2.0");

    device_.stop();
    EXPECT_FALSE(device_.isConnected());
    EXPECT_EQ(changes_, 1);  // stop runs no callback
}

TEST_F(DiscoveryTest, ArrivalAndRemovalReachTheOwner) {
    EXPECT_FALSE(start());
    EXPECT_EQ(changes_, 0);

    const FakeDevice velmo;
    const int number = machine_.plug(velmo);
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 1; }));
    EXPECT_TRUE(device_.isConnected());

    ASSERT_TRUE(machine_.unplug(number));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(device_.isConnected());
    EXPECT_TRUE(device_.device()->path().empty());

    // The same device plugged again is opened again.
    machine_.plug(velmo);
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 3; }));
    EXPECT_TRUE(device_.isConnected());
}

TEST_F(DiscoveryTest, OnlyTheFirstOfTwoInterfacesIsHeld) {
    FakeDevice first;
    FakeDevice second;
    second.serial = "SN2";
    const int firstNumber = machine_.plug(first);
    const int secondNumber = machine_.plug(second);
    EXPECT_TRUE(start());
    EXPECT_EQ(changes_, 1);
    const std::u16string held = device_.device()->path();
    const bool heldFirst = held == HostMachine::audioPath(first);
    EXPECT_TRUE(heldFirst || held == HostMachine::audioPath(second));

    // The removal of the other interface leaves the device open without a callback.
    ASSERT_TRUE(machine_.unplug(heldFirst ? secondNumber : firstNumber));
    pumpPending();
    EXPECT_TRUE(device_.isConnected());
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(device_.device()->path(), held);

    // The removal of the held one closes it; the other (gone already) is not taken up.
    ASSERT_TRUE(machine_.unplug(heldFirst ? firstNumber : secondNumber));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(device_.isConnected());
}

TEST_F(DiscoveryTest, AnotherAcceptedInterfaceIsTakenOnlyWhenItArrivesAgain) {
    FakeDevice first;
    FakeDevice second;
    second.serial = "SN2";
    const int firstNumber = machine_.plug(first);
    EXPECT_TRUE(start());
    machine_.plug(second);  // arrives while the first is held: ignored
    pumpPending();
    EXPECT_EQ(device_.device()->path(), HostMachine::audioPath(first));

    ASSERT_TRUE(machine_.unplug(firstNumber));
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 2; }));
    EXPECT_FALSE(device_.isConnected());

    FakeDevice third;
    third.serial = "SN3";
    machine_.plug(third);
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 3; }));
    EXPECT_EQ(device_.device()->path(), HostMachine::audioPath(third));
}

TEST_F(DiscoveryTest, DevicesThatAreNotTheAudioInterfaceAreNotAccepted) {
    struct Case {
        const char* what;
        FakeDevice device;
    };
    std::vector<Case> cases(3);
    cases[0].what = "a device in firmware-update mode";
    cases[0].device.personality = fakevelmo::kFirmwareUpdate;
    cases[0].device.productId = velmo::kDfuProductId;
    cases[0].device.serial = "DFU1";
    cases[1].what = "another driver on the audio interface class";
    cases[1].device.personality = fakevelmo::kForeignDriver;
    cases[1].device.serial = "FOREIGN1";
    cases[2].what = "another interface class";
    cases[2].device.personality = fakevelmo::kOtherClass;
    cases[2].device.serial = "OTHER1";

    // Present at start, and arriving later.
    machine_.plug(cases[0].device);
    EXPECT_FALSE(start()) << cases[0].what;
    for (std::size_t i = 1; i < cases.size(); ++i) machine_.plug(cases[i].device);
    pumpPending();
    EXPECT_EQ(changes_, 0);
    EXPECT_FALSE(device_.isConnected());

    // The real interface is still taken when it comes.
    machine_.plug(FakeDevice{});
    ASSERT_TRUE(pumpUntil([&] { return changes_ == 1; }));
    EXPECT_EQ(device_.device()->path(), HostMachine::audioPath(FakeDevice{}));
}

// A host without room for a request refuses it as a busy device: the interface is there and is
// kept, checked again at each of the owner's retries (the arrival itself never waits), and opened
// with the change callback as on an arrival; never taken for a device that is absent or not this
// system's.
TEST_F(DiscoveryTest, AnInterfaceWhoseHostHasNoRoomIsKeptAndOpenedByARetryAsByAnArrival) {
    const struct Case {
        const char* what;
        std::uint32_t code;
        std::uint32_t refusals;
        std::uint32_t retries;  // the owner's, until the device is open
    } cases[] = {
        {"channel counts refused once", IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 1, 1},
        {"channel counts refused past the back-off's checks", IOCTL_HVAUDIO_GET_CHANNEL_COUNTS,
         AudioDevice::kBusyChecks + 1, AudioDevice::kBusyChecks + 1},
        {"the identification refused", IOCTL_HVUSB_GET_DESCRIPTOR, 2, 2},
        // Discovery's own look at the interface takes the first refusal.
        {"the open refused", fakevelmo::kCreateRequest, 2, 1},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice velmo;
        velmo.serial = "BUSY" + std::to_string(++serial);
        velmo.refusing(c.code, c.refusals);
        const int number = machine_.plug(velmo);
        ASSERT_NE(number, 0);
        changes_ = 0;
        EXPECT_FALSE(start());
        EXPECT_TRUE(device_.isBusy());
        EXPECT_FALSE(device_.isFailed());
        for (std::uint32_t retry = 1; retry <= c.retries; ++retry) {
            EXPECT_EQ(changes_, 0);
            EXPECT_EQ(device_.retryBusy(), retry == c.retries);
        }
        EXPECT_EQ(changes_, 1) << "the owner is told as on an arrival";
        EXPECT_TRUE(device_.isConnected());
        EXPECT_FALSE(device_.isBusy());
        EXPECT_EQ(device_.device()->path(), HostMachine::audioPath(velmo));
        device_.stop();
        ASSERT_TRUE(machine_.unplug(number));
    }

    // A busy interface that goes away is forgotten.
    FakeDevice gone;
    gone.serial = "GONE1";
    gone.refusing(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 100);
    const int number = machine_.plug(gone);
    changes_ = 0;
    EXPECT_FALSE(start());
    EXPECT_TRUE(device_.isBusy());
    ASSERT_TRUE(machine_.unplug(number));
    EXPECT_FALSE(device_.isBusy());
    EXPECT_FALSE(device_.retryBusy());
    EXPECT_EQ(changes_, 0);
}

// Each interface keeps its own state: one that is not this system's device, arriving after a busy
// one, leaves the busy one busy.
TEST_F(DiscoveryTest, ABusyInterfaceStaysBusyWhenAnotherInterfaceOfTheClassIsRefused) {
    FakeDevice velmo;
    velmo.refusing(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 1);
    ASSERT_NE(machine_.plug(velmo), 0);
    EXPECT_FALSE(start());
    ASSERT_TRUE(device_.isBusy());

    FakeDevice foreign;
    foreign.personality = fakevelmo::kForeignDriver;
    foreign.serial = "FOREIGN2";
    machine_.plug(foreign);
    pumpPending();
    EXPECT_TRUE(device_.isBusy()) << "the busy Velmo is forgotten";
    EXPECT_FALSE(device_.isConnected());
    EXPECT_TRUE(device_.retryBusy());
    EXPECT_EQ(device_.device()->path(), HostMachine::audioPath(velmo));
    EXPECT_EQ(changes_, 1);
}

// The driver's own want of resources is no busy host: a retry does not mend it, so the interface
// is kept as failed and not asked again until it arrives again. A busy interface whose retry fails
// so is failed too; one refused for room again is still busy; one that answers as another driver
// does is not this system's.
TEST_F(DiscoveryTest, AFailureARetryDoesNotMendIsToldApartFromABusyHost) {
    FakeDevice failing;
    failing.serial = "FAIL1";
    failing.refusing(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 1, fakevelmo::kRefusedForResources);
    int number = machine_.plug(failing);
    ASSERT_NE(number, 0);
    EXPECT_FALSE(start());
    EXPECT_TRUE(device_.isFailed());
    EXPECT_FALSE(device_.isBusy());
    EXPECT_FALSE(device_.retryBusy()) << "asked again, though it would answer now";
    EXPECT_FALSE(device_.isConnected());
    ASSERT_TRUE(machine_.unplug(number));
    EXPECT_FALSE(device_.isFailed()) << "forgotten with the interface";
    device_.stop();

    const struct Case {
        const char* what;
        std::int32_t status;  // of the channel counts at the retry
        bool busy;
        bool failed;
    } cases[] = {
        {"the driver's own resources", static_cast<std::int32_t>(fakevelmo::kRefusedForResources), false,
         true},
        {"no room again", static_cast<std::int32_t>(fakevelmo::kRefusedForRoom), true, false},
        {"an answer of another driver", static_cast<std::int32_t>(0xC0000010), false,
         false},  // STATUS_INVALID_DEVICE_REQUEST
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDevice velmo;
        velmo.serial = "RETRY" + std::to_string(++serial);
        velmo.refusing(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 1);
        number = machine_.plug(velmo);
        ASSERT_NE(number, 0);
        EXPECT_FALSE(start());
        ASSERT_TRUE(device_.isBusy());
        {
            FakeDriverControl control(HostMachine::audioPath(velmo));
            control.refuse(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, c.status);
        }
        EXPECT_FALSE(device_.retryBusy());
        EXPECT_EQ(device_.isBusy(), c.busy);
        EXPECT_EQ(device_.isFailed(), c.failed);
        device_.stop();
        ASSERT_TRUE(machine_.unplug(number));
    }
}

// The factory on its own: the callbacks it makes for the paths it is shown.
class FactoryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.started());
        factory_.setCallbacks(
            [this](const USBDeviceOSHandle& h, const USBDeviceFilter&) { calls_.push_back(u"+" + h.path); },
            [this](const USBDeviceOSHandle& h, const USBDeviceFilter&) { calls_.push_back(u"-" + h.path); });
    }

    static USBDeviceFilter audioFilter(std::uint16_t productId = velmo::kProductId) {
        return USBDeviceFilter(USBDevice::kKindXMOS, kVelmoInterfaceGuidText.data(), nullptr,
                               velmo::kVendorId, productId);
    }

    HostMachine machine_;
    USBDeviceFactory factory_;
    std::vector<std::u16string> calls_;
};

TEST_F(FactoryTest, PathsAreKeptLowerCasedAndReportedAgainOnEachArrival) {
    const FakeDevice velmo;
    machine_.plug(velmo);
    // The audio class is no reference class: any interface that opens is taken, whatever its id.
    ASSERT_TRUE(factory_.start(audioFilter(0x7777), false));
    const std::u16string path = HostMachine::audioPath(velmo);
    EXPECT_EQ(calls_, (std::vector<std::u16string>{u"+" + path}));

    std::u16string upper = path;
    for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
    factory_.onArrival(upper.c_str());  // an accepted path arriving again is reported again
    factory_.onRemoval(path.c_str());   // and is the same path in lower case
    factory_.onRemoval(path.c_str());   // gone: nothing more
    EXPECT_EQ(calls_, (std::vector<std::u16string>{u"+" + path, u"+" + path, u"-" + path}));

    // A path seen but not accepted (it cannot be opened) goes without a callback.
    const std::u16string missing =
        u"\\\\?\\usb#vid_31e2&pid_0a10#nothere#{c23c341b-5c43-43f5-a843-10694c397564}";
    factory_.onArrival(missing.c_str());
    factory_.onRemoval(missing.c_str());
    factory_.onArrival(nullptr);
    factory_.onRemoval(nullptr);
    EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(FactoryTest, WithoutRegistrationLaterChangesAreNotSeen) {
    ASSERT_TRUE(factory_.start(audioFilter(), false));
    const int number = machine_.plug(FakeDevice{});
    machine_.unplug(number);
    EXPECT_TRUE(calls_.empty());

    // Registered, it sees both; broadcasts of another class reach neither callback.
    factory_.stop();
    ASSERT_TRUE(factory_.start(audioFilter(), true));
    FakeDevice other;
    other.personality = fakevelmo::kOtherClass;
    other.serial = "OTHER1";
    machine_.plug(other);
    const int again = machine_.plug(FakeDevice{});
    machine_.unplug(again);
    const std::u16string path = HostMachine::audioPath(FakeDevice{});
    EXPECT_EQ(calls_, (std::vector<std::u16string>{u"+" + path, u"-" + path}));
    factory_.stop();
    EXPECT_FALSE(factory_.started());
}

TEST_F(FactoryTest, TheReferenceClassIsIdentifiedByIds) {
    const std::string reference = referenceDeviceClass().interfaceSpecification;
    ASSERT_EQ(std::u16string(reference.begin(), reference.end()), fakevelmo::kSharedInterfaceGuidText);
    FakeDevice family;
    family.personality = fakevelmo::kSharedClass;
    family.productId = 0x0901;
    family.serial = "FAM1";
    FakeDevice paired = family;
    paired.productId = kPairedProductIdHigh;
    paired.serial = "PAIR1";
    FakeDevice silent = family;
    silent.personality = fakevelmo::kSharedClassSilent;
    silent.productId = 0x0902;
    silent.serial = "SILENT1";
    for (const FakeDevice& d : {family, paired, silent}) machine_.plug(d);

    struct Case {
        std::int32_t kind;
        std::uint16_t productId;
        std::vector<const FakeDevice*> accepted;
    } const cases[] = {
        {USBDevice::kKindXMOS, 0x0901, {&family}},
        {USBDevice::kKindXMOS, 0x0900, {}},
        {USBDevice::kKindXMOS, kPairedProductIdLow, {&paired}},  // the lower id of the pair takes the higher
        {USBDevice::kKindXMOS, kPairedProductIdHigh, {&paired}},
        {USBDevice::kKindXMOS, 0, {&family, &paired}},  // the silent one cannot be identified
        {USBDevice::kKindUSB, 0x0902, {&silent}},       // a plain USB device falls back to its path
        {USBDevice::kKindFX2, 0x0902, {}},
    };
    for (const auto& c : cases) {
        calls_.clear();
        ASSERT_TRUE(factory_.start(
            USBDeviceFilter(c.kind, reference.c_str(), nullptr, velmo::kVendorId, c.productId), false));
        std::vector<std::u16string> expected;
        for (const FakeDevice* d : c.accepted)
            expected.push_back(u"+" + HostMachine::interfacePath(*d, fakevelmo::kSharedInterfaceGuidText));
        std::sort(calls_.begin(), calls_.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(calls_, expected) << c.kind << ":" << c.productId;
        factory_.stop();
    }
}

TEST_F(FactoryTest, HidCollectionsAreIdentifiedByTheirAttributes) {
    FakeDevice hid;
    hid.personality = fakevelmo::kHidCollection;
    hid.productId = 0x0201;
    hid.serial = "HID1";
    machine_.plug(hid);
    const std::u16string path = HostMachine::interfacePath(hid, u"{4D1E55B2-F16F-11CF-88CB-001111000030}");

    struct Case {
        std::uint16_t vendorId;
        std::uint16_t productId;
        bool accepted;
    } const cases[] = {{0, 0, true},
                       {velmo::kVendorId, 0x0201, true},
                       {velmo::kVendorId, 0x0202, false},
                       {0x1234, 0, false},
                       {0, 0x0201, true}};
    for (const auto& c : cases) {
        calls_.clear();
        ASSERT_TRUE(factory_.start(
            USBDeviceFilter(USBDevice::kKindHID, kHidGuidMagic, "IOHIDDevice", c.vendorId, c.productId),
            false));
        EXPECT_EQ(calls_.size(), c.accepted ? 1u : 0u) << c.vendorId << ":" << c.productId;
        factory_.stop();
    }

    // Opened as a HID device: attributes, strings (the manufacturer string is missing) and caps.
    HIDDevice device;
    ASSERT_TRUE(device.open(path));
    EXPECT_EQ(device.info().vendorId, velmo::kVendorId);
    EXPECT_EQ(device.info().productId, 0x0201);
    EXPECT_EQ(device.info().bcdDevice, 0x1234);
    EXPECT_EQ(device.info().manufacturer, u"");
    EXPECT_EQ(device.info().product, u"Velmo Remote");
    EXPECT_EQ(device.info().serialNumber, u"HID0001");
    EXPECT_EQ(device.outputReportLength(), 33);
    std::u16string version = u"unchanged";
    EXPECT_FALSE(device.driverVersionString(version));
    EXPECT_EQ(version, u"unchanged");
    device.close();
    EXPECT_FALSE(device.isOpen());
}

TEST_F(FactoryTest, DeviceKindsIdentifyByDescriptorOrByPath) {
    FakeDevice silent;
    silent.personality = fakevelmo::kForeignDriver;
    silent.serial = "SILENT1";
    machine_.plug(silent);
    const std::u16string path = HostMachine::audioPath(silent);

    // A plain USB device that cannot read its descriptor takes its ids from the path.
    USBDevice plain;
    ASSERT_TRUE(plain.open(path));
    EXPECT_EQ(plain.info().vendorId, velmo::kVendorId);
    EXPECT_EQ(plain.info().productId, velmo::kProductId);
    EXPECT_EQ(plain.info().bcdDevice, 0);
    plain.close();
    // The same device as the audio interface's kind fails to open.
    XMOSDevice xmos;
    EXPECT_FALSE(xmos.open(path));
    EXPECT_FALSE(xmos.isOpen());
    EXPECT_TRUE(xmos.path().empty());

    // An FX2 device opens whatever its information request gives (this driver refuses it).
    const FakeDevice velmo;
    machine_.plug(velmo);
    FX2Device fx2;
    ASSERT_TRUE(fx2.open(HostMachine::audioPath(velmo)));
    EXPECT_EQ(fx2.info().product, u"Velmo");
    EXPECT_EQ(fx2.fx2Info(), FX2Device::FX2Info{});
}

}  // namespace
