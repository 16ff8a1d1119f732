// The device-class table's shape, the filters' interface classes and the device objects they make.
#include <hwa/device_class_table.h>
#include <hwa/fx2_device.h>
#include <hwa/hid_device.h>
#include <hwa/velmo_interface.h>
#include <hwa/xmos_device.h>

#include <velmo_ids.h>

#include "support/library_scope.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace HV::HWA2;

namespace {

// Tallies the table's rows by kind, by vendor id and by a zero product id. For kinds FX2 and XMOS
// it also checks that the interface text parses as a GUID and gathers the product ids under each
// class text.
TEST(DeviceClassTable, ShapeOfTheFamily) {
    std::map<std::int32_t, int> kinds;
    std::map<std::uint16_t, int> vendors;
    std::map<std::string, std::set<std::uint16_t>> productsByClass;
    int anyProduct = 0;
    for (const USBDeviceFilter& row : deviceClasses) {
        ++kinds[row.kind];
        ++vendors[row.vendorId];
        // A product id of 0 is the wildcard, as productIdMatches(0, 0x1234) shows in the next
        // test.
        anyProduct += row.productId == 0;
        if (row.kind == USBDevice::kKindUSB) {
            EXPECT_EQ(row.interfaceSpecification, kUsbGuidMagic);
        }
        if (row.kind == USBDevice::kKindHID) {
            EXPECT_EQ(row.interfaceSpecification, kHidGuidMagic);
        }
        if (row.kind == USBDevice::kKindFX2 || row.kind == USBDevice::kKindXMOS) {
            GUID guid;
            EXPECT_TRUE(row.interfaceGuid(guid)) << row.interfaceSpecification;
            productsByClass[row.interfaceSpecification].insert(row.productId);
        }
    }
    // The kind counts add up to 2 + 14 + 20 + 23 = 59 rows. With 54 rows for the main vendor and 2
    // with vendor 0, the third vendor id has 59 - 54 - 2 = 3 rows.
    EXPECT_EQ(kinds, (std::map<std::int32_t, int>{{0, 2}, {1, 14}, {2, 20}, {3, 23}}));
    EXPECT_EQ(vendors.size(), 3u);
    EXPECT_EQ(vendors[velmo::kVendorId], 54);
    EXPECT_EQ(vendors[0], 2);
    EXPECT_EQ(anyProduct, 4);

    // The reference class is shared by three products; the audio interface's class is in the table.
    const std::string reference = referenceDeviceClass().interfaceSpecification;
    EXPECT_EQ(productsByClass[reference].size(), 3u);
    EXPECT_EQ(productsByClass[kVelmoInterfaceGuidText.data()], (std::set<std::uint16_t>{velmo::kProductId}));
    // Exactly one interface class may be shared by exactly two products, and those two must be the
    // paired ids.
    int sharedByTwo = 0;
    for (const auto& [guid, products] : productsByClass) {
        if (products.size() == 2) {
            ++sharedByTwo;
            EXPECT_EQ(products, (std::set<std::uint16_t>{kPairedProductIdLow, kPairedProductIdHigh}));
        }
    }
    EXPECT_EQ(sharedByTwo, 1);
}

// The first argument 0 matches any second id. kPairedProductIdLow as the first argument accepts
// kPairedProductIdHigh as the second, but not the other way round.
TEST(DeviceClassTable, ThePairedProductIdsAcceptEachOtherOneWay) {
    EXPECT_TRUE(productIdMatches(0, 0x1234));
    EXPECT_TRUE(productIdMatches(0x1234, 0x1234));
    EXPECT_FALSE(productIdMatches(0x1234, 0x1235));
    EXPECT_TRUE(productIdMatches(kPairedProductIdLow, kPairedProductIdHigh));
    EXPECT_FALSE(productIdMatches(kPairedProductIdHigh, kPairedProductIdLow));
}

// Every filter here has kind 3, so only the specification text decides the result. The two magic
// words map to fixed GUIDs, text in braces is parsed, and the brace-less, altered and empty texts
// fail.
TEST(USBDeviceFilter, InterfaceClassOfEachSpecification) {
    struct Case {
        const char* specification;
        bool ok;
        GUID guid;
    } const cases[] = {
        {"usb-guid-magic", true, kUsbDeviceInterfaceGuid},
        {"hid-guid-magic",
         true,
         {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}}},
        {"{c23c341b-5c43-43f5-a843-10694c397564}",
         true,
         {0xC23C341B, 0x5C43, 0x43F5, {0xA8, 0x43, 0x10, 0x69, 0x4C, 0x39, 0x75, 0x64}}},
        // The magic words are compared exactly.
        {"usb-guid-magic ", false, {}},
        {"USB-GUID-MAGIC", false, {}},
        {"C23C341B-5C43-43F5-A843-10694C397564", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const USBDeviceFilter filter(3, c.specification, nullptr, 0, 0);
        // The GUID is compared only when the call succeeds, because on failure it is not expected
        // to hold anything.
        GUID guid{};
        EXPECT_EQ(filter.interfaceGuid(guid), c.ok) << c.specification;
        if (c.ok) {
            EXPECT_TRUE(guid == c.guid) << c.specification;
        }
    }
}

// Every filter in the loop has the same specification and class name, so only the kind can account
// for the device's kind. The new device is not yet open.
TEST(USBDeviceFilter, MakesAClosedDeviceOfItsKind) {
    HV::HWA2::test::LibraryScope library;
    for (std::int32_t kind : {0, 1, 2, 3}) {
        const USBDeviceFilter filter(kind, kUsbGuidMagic, "IOUSBDevice", 0, 0);
        auto device = filter.createDevice();
        ASSERT_NE(device, nullptr) << kind;
        EXPECT_EQ(device->kind(), kind);
        EXPECT_FALSE(device->isOpen());
    }
    // Null specification and class name still yield a device. The concrete type follows the kind:
    // 1 gives FX2Device, 2 HIDDevice, 3 XMOSDevice.
    EXPECT_NE(dynamic_cast<FX2Device*>(USBDeviceFilter(1, nullptr, nullptr, 0, 0).createDevice().get()),
              nullptr);
    EXPECT_NE(dynamic_cast<HIDDevice*>(USBDeviceFilter(2, nullptr, nullptr, 0, 0).createDevice().get()),
              nullptr);
    EXPECT_NE(dynamic_cast<XMOSDevice*>(USBDeviceFilter(3, nullptr, nullptr, 0, 0).createDevice().get()),
              nullptr);
    // Kinds outside 0 to 3 give no device at all, in both directions.
    EXPECT_EQ(USBDeviceFilter(4, nullptr, nullptr, 0, 0).createDevice(), nullptr);
    EXPECT_EQ(USBDeviceFilter(-1, nullptr, nullptr, 0, 0).createDevice(), nullptr);

    // A default filter has kind 0, empty texts and vendor 0.
    const USBDeviceFilter empty;
    EXPECT_EQ(empty.kind, 0);
    EXPECT_TRUE(empty.interfaceSpecification.empty() && empty.className.empty());
    EXPECT_EQ(empty.vendorId, 0);
}

}  // namespace
