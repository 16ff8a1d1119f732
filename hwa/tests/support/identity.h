// What a device says of itself, as one value a test compares whole.
#pragma once

#include <hwa/usb_device_info.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace HV::HWA2::test {

// Vendor, product, release, and the manufacturer, product and serial-number strings.
using Identity =
    std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::u16string, std::u16string, std::u16string>;

inline Identity identityOf(const USBDeviceInfo& info) {
    return {info.vendorId,     info.productId, info.bcdDevice,
            info.manufacturer, info.product,   info.serialNumber};
}

}  // namespace HV::HWA2::test
