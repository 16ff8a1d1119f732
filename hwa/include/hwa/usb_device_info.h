// What a device says of itself: the ids of its device descriptor and its three strings.
#pragma once

#include <cstdint>
#include <string>

namespace HV::HWA2 {

struct USBDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0;
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serialNumber;
};

}  // namespace HV::HWA2
