// How a device is recognised: the kind of device object made for it, the interface class it is
// found by (a GUID text in braces, or "usb-guid-magic" / "hid-guid-magic" for the system's USB
// device and HID classes), a class name that discovery here does not read, and vendor and
// product ids (0 = any). A plain record, copied by value.
#pragma once

#include <hwa/usb_device.h>

#include <win32/wintypes.h>

#include <cstdint>
#include <memory>
#include <string>

namespace HV::HWA2 {

inline constexpr char kUsbGuidMagic[] = "usb-guid-magic";
inline constexpr char kHidGuidMagic[] = "hid-guid-magic";

// GUID_DEVINTERFACE_USB_DEVICE, the class "usb-guid-magic" stands for.
inline constexpr GUID kUsbDeviceInterfaceGuid = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

struct USBDeviceFilter {
    std::int32_t kind = 0;
    std::string interfaceSpecification;
    std::string className;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    USBDeviceFilter() = default;
    // Null texts are empty.
    USBDeviceFilter(std::int32_t kind, const char* interfaceSpecification, const char* className,
                    std::uint16_t vendorId, std::uint16_t productId);

    // The interface class GUID: the magic words give the system's classes (the HID class fetched
    // once per process), any other text is read as a braced GUID; false when it is not one.
    bool interfaceGuid(GUID& guid) const;

    // A closed device object of the filter's kind; null for an unknown kind.
    std::unique_ptr<USBDevice> createDevice() const;
};

}  // namespace HV::HWA2
