// Identity of a device: its device descriptor and string descriptors read through the kernel
// driver, or the ids taken from the device path when the driver cannot answer.
#pragma once

#include <hwa/usb_device_info.h>

#include <win32/wintypes.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace HV::HWA2::DETAIL {

constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::size_t kStringDescriptorReplySize = 258;

// vendorId, productId and bcdDevice from the device descriptor and, with strings, the product,
// manufacturer and serial-number strings (empty when the index is 0 or the string cannot be
// read). The requests wait without a time-out. False on an invalid handle or a short reply.
bool readDescriptorInfo(HANDLE handle, USBDeviceInfo& info, bool withStrings);

// The text of string descriptor `index` (language 0); false when the request fails or the reply
// holds fewer than 4 bytes.
bool readStringDescriptor(HANDLE handle, std::uint8_t index, std::u16string& text);

// The text of a string descriptor reply of `size` bytes: the UTF-16 units after the 2-byte header
// that bLength covers and the reply holds, up to the first zero unit.
std::u16string stringDescriptorText(const std::uint8_t* reply, std::size_t size);

// The four lower-case hexadecimal digits after "#vid_", "&pid_" and "&rev_" of a device path,
// each 0 when its marker is missing or fewer than four characters follow it. Always true.
bool identifyFromPath(const std::u16string& path, USBDeviceInfo& info);

// "major.minor.patch" of a packed driver version (bits 24-31, 16-23, 8-15).
std::u16string driverVersionText(std::uint32_t version);

}  // namespace HV::HWA2::DETAIL
