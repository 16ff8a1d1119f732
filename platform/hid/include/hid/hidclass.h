// The requests of the HID class on a collection's handle, as the HID stand-in sends them. A
// driver that publishes the HID interface class answers them.
#pragma once

#include <win32/wintypes.h>

#include <cstddef>

// {4D1E55B2-F16F-11CF-88CB-001111000030}
inline constexpr GUID GUID_DEVINTERFACE_HID = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

#define FILE_DEVICE_KEYBOARD 0x0000000Bu

// Buffered: the reply is a HID_COLLECTION_INFORMATION.
#define IOCTL_HID_GET_COLLECTION_INFORMATION 0x000B01A8u
// Direct output: the reply is the string, UTF-16 with its terminating zero when it fits.
#define IOCTL_HID_GET_MANUFACTURER_STRING 0x000B01BAu
#define IOCTL_HID_GET_PRODUCT_STRING 0x000B01BEu
#define IOCTL_HID_GET_SERIALNUMBER_STRING 0x000B01C2u
// Buffered: the collection's capabilities (a HIDP_CAPS). There is no report-descriptor parser
// here, so the class driver states the capabilities that preparsed data would give.
#define IOCTL_HV_HID_GET_CAPS 0x000B2000u

struct HID_COLLECTION_INFORMATION {
    ULONG DescriptorSize;
    BOOLEAN Polled;
    UCHAR Reserved1[1];
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
static_assert(sizeof(HID_COLLECTION_INFORMATION) == 12);
static_assert(offsetof(HID_COLLECTION_INFORMATION, VendorID) == 6 &&
              offsetof(HID_COLLECTION_INFORMATION, VersionNumber) == 10);
