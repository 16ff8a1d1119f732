// A HID collection (kind 2): opened with its HID capabilities, identified by its HID attributes
// and strings; it has no kernel driver of ours, so no driver version.
#pragma once

#include <hwa/usb_device.h>

#include <win32/wintypes.h>

#include <cstdint>

namespace HV::HWA2 {

class HIDDevice : public USBDevice {
public:
    class OSImpl;

    HIDDevice();

    // The output report length of the collection; 0 until an open read it.
    std::uint16_t outputReportLength() const;
};

// The system's HID interface class, fetched once per process.
const GUID& hidInterfaceGuid();

namespace DETAIL {

// vendorId, productId and bcdDevice from the HID attributes and, with strings, the three HID
// strings (each empty when its query fails). False on an invalid handle or failed attributes.
bool readHidInfo(HANDLE handle, USBDeviceInfo& info, bool withStrings);

}  // namespace DETAIL

}  // namespace HV::HWA2
