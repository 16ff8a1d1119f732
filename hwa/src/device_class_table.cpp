#include <hwa/device_class_table.h>

#include <hwa/velmo_interface.h>

#include <velmo_ids.h>

namespace HV::HWA2 {

namespace {

// The interface class of three products that differ only by product id: the reference row.
constexpr char kSharedInterfaceGuid[] = "{1E30189F-9887-4E71-9AEA-9532654E0387}";
// The class of the product sold under two product ids.
constexpr char kPairedInterfaceGuid[] = "{E0D62B15-EACA-429B-99C7-3C4F34557A40}";

// The audio interface's own class.
const char* const kVelmoInterfaceGuid = kVelmoInterfaceGuidText.data();

constexpr std::uint16_t kOtherVendorId = 0x3A7C;

constexpr std::size_t kReferenceRow = 38;

}  // namespace

// kind, interface specification, class name, vendor id, product id
const USBDeviceFilter deviceClasses[kDeviceClassCount] = {
    {0, kUsbGuidMagic, "IOUSBDevice", velmo::kVendorId, 0x0000},  // any device of the maker
    {0, kUsbGuidMagic, "IOUSBDevice", 0x0000, 0x0000},            // any USB device
    {1, "{B27DB3FF-A991-450D-AC5A-50887329A33F}", "HVFX2Driver01", velmo::kVendorId,
     0x0100},  // FX2 product 1
    {1, "{F76DFC94-1613-4565-8DDC-E4443E88F7E1}", "HVFX2Driver02", velmo::kVendorId,
     0x0101},  // FX2 product 2
    {1, "{14C790A2-ED95-48F0-9827-746415C4AACF}", "HVFX2Driver03", velmo::kVendorId,
     0x0102},  // FX2 product 3
    {1, "{AA789DA6-CAEE-4D35-8597-A79BFA8AFF2F}", "HVFX2Driver04", velmo::kVendorId,
     0x0103},  // FX2 product 4
    {1, "{2BAA14F9-D653-43C8-926F-C10349059936}", "HVFX2Driver05", velmo::kVendorId,
     0x0104},  // FX2 product 5
    {1, "{5F07D203-B03D-4165-AD5C-351EEB1B57B5}", "HVFX2Driver06", velmo::kVendorId,
     0x0105},  // FX2 product 6
    {1, "{F380BC9A-1312-42F2-8333-23031C6633E1}", "HVFX2Driver07", velmo::kVendorId,
     0x0106},  // FX2 product 7
    {1, "{D1787F10-4AF3-4FB8-9C36-EBCA13800B69}", "HVFX2Driver08", velmo::kVendorId,
     0x0107},  // FX2 product 8
    {1, "{8FE7C230-0AFE-48B4-AEE1-2425CFF1D000}", "HVFX2Driver09", velmo::kVendorId,
     0x0108},  // FX2 product 9
    {1, "{475430C0-0EF7-46E9-B617-A15F99488BCC}", "HVFX2Driver10", velmo::kVendorId,
     0x0109},  // FX2 product 10
    {1, "{3E52D92C-967B-4D35-BFCD-50FDED921915}", "HVFX2Driver11", velmo::kVendorId,
     0x010A},  // FX2 product 11
    {1, "{F51AB2FB-9025-43C7-9567-99D8FFCA9C58}", "HVFX2Driver12", velmo::kVendorId,
     0x010B},  // FX2 product 12
    {1, "{44150D3D-EDB8-48BD-94AE-BAFA2DDA2704}", "HVFX2Driver13", velmo::kVendorId,
     0x010C},  // FX2 product 13
    {1, "{8DF967F9-6205-478E-97BB-9FCB7ECED81F}", "HVFX2Driver14", velmo::kVendorId,
     0x010D},                                                     // FX2 product 14
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0000},  // any HID device of the maker
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0200},  // HID product 1
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0201},  // HID product 2
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0202},  // HID product 3
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0203},  // HID product 4
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0204},  // HID product 5
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0205},  // HID product 6
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0206},  // HID product 7
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0207},  // HID product 8
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0208},  // HID product 9
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0209},  // HID product 10
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x020A},  // HID product 11
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x020B},  // HID product 12
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x020C},  // HID product 13
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x020D},  // HID product 14
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x020E},  // HID product 15
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x020F},  // HID product 16
    {2, kHidGuidMagic, "IOHIDDevice", velmo::kVendorId, 0x0210},  // HID product 17
    {2, kHidGuidMagic, "IOHIDDevice", kOtherVendorId, 0x0301},    // HID product of the other vendor
    {2, kHidGuidMagic, "IOHIDDevice", 0x0000, 0x0000},            // any HID device
    {3, kSharedInterfaceGuid, "IOUSBDevice", velmo::kVendorId,
     0x0900},  // family product 1 (shared interface)
    {3, kSharedInterfaceGuid, "IOUSBDevice", velmo::kVendorId,
     0x0901},  // family product 2 (shared interface)
    {3, kSharedInterfaceGuid, "IOUSBDevice", velmo::kVendorId,
     0x0902},  // family product 3 (shared interface)
    {3, kPairedInterfaceGuid, "IOUSBDevice", kOtherVendorId,
     kPairedProductIdLow},  // the product sold under two ids
    {3, kPairedInterfaceGuid, "IOUSBDevice", kOtherVendorId,
     kPairedProductIdHigh},  // the same product, second id
    {3, kVelmoInterfaceGuid, "IOUSBDevice", velmo::kVendorId, velmo::kProductId},  // Korvane Velmo
    {3, "{FB11A509-98E6-477C-8E42-C674AE8B6F9E}", "IOUSBDevice", velmo::kVendorId,
     0x0A20},  // audio product 1
    {3, "{99F837D6-695F-44C5-9F4C-0AA22012901E}", "IOUSBDevice", velmo::kVendorId,
     0x0A21},  // audio product 2
    {3, "{A7F0E808-7F27-4929-B90A-49D6A570516B}", "IOUSBDevice", velmo::kVendorId,
     0x0A22},  // audio product 3
    {3, "{EB4A112F-F268-4313-AE8A-339AFD13C40D}", "IOUSBDevice", velmo::kVendorId,
     0x0A23},  // audio product 4
    {3, "{8816EDA5-2EDB-4A3B-BEB3-1A2CEE07D8A0}", "IOUSBDevice", velmo::kVendorId,
     0x0A24},  // audio product 5
    {3, "{DC7DCC38-E412-484F-A6C6-9B294E7EAB95}", "IOUSBDevice", velmo::kVendorId,
     0x0A25},  // audio product 6
    {3, "{10E8361E-2213-4133-9C9B-815E4413A98D}", "IOUSBDevice", velmo::kVendorId,
     0x0A26},  // audio product 7
    {3, "{6168E431-E888-4768-BCCB-2B59239F4434}", "IOUSBDevice", velmo::kVendorId,
     0x0A27},  // audio product 8
    {3, "{0458D4CC-F1AB-40CD-8F70-AE4491ECF7A2}", "IOUSBDevice", velmo::kVendorId,
     0x0A28},  // audio product 9
    {3, "{093CA46A-9651-4B9B-A25E-8635853B13E7}", "IOUSBDevice", velmo::kVendorId,
     0x0A29},  // audio product 10
    {3, "{2F98E09F-23DB-4979-9E8C-A3248F89413A}", "IOUSBDevice", velmo::kVendorId,
     0x0A2A},  // audio product 11
    {3, "{0C8F8C91-C894-4EBD-9E01-B4C9FBC2F718}", "IOUSBDevice", velmo::kVendorId,
     0x0A2B},  // audio product 12
    {3, "{2AF7E1C7-B89B-4288-ABFE-DDA83BD74DE4}", "IOUSBDevice", velmo::kVendorId,
     0x0A2C},  // audio product 13
    {3, "{BE8294AF-033D-492B-A289-4E758255F814}", "IOUSBDevice", velmo::kVendorId,
     0x0A2D},  // audio product 14
    {3, "{975DCF63-EDD0-4ED1-A449-B10E3B30DF71}", "IOUSBDevice", velmo::kVendorId,
     0x0A2E},  // audio product 15
    {3, "{EB03BA22-D83E-42B8-9F9A-5D8AB5CEA0B3}", "IOUSBDevice", velmo::kVendorId,
     0x0A2F},  // audio product 16
    {3, "{8C2C9F37-5E05-4008-B661-B6F29A7130CE}", "IOUSBDevice", velmo::kVendorId,
     0x0A30},  // audio product 17
};

const USBDeviceFilter& referenceDeviceClass() {
    return deviceClasses[kReferenceRow];
}

}  // namespace HV::HWA2
