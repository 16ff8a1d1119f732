// The identity of the Korvane Velmo, shared by the kernel driver, the device model and the
// user-mode device filter: one value in one place.
#pragma once

#include <cstdint>

namespace velmo {

constexpr std::uint16_t kVendorId = 0x31E2;
constexpr std::uint16_t kProductId = 0x0A10;
// The product id the device reports after a firmware-update detach (DFU mode).
constexpr std::uint16_t kDfuProductId = 0x0A11;

// The device interface the kernel driver publishes and the user-mode programs open,
// {C23C341B-5C43-43F5-A843-10694C397564}, as the four fields of a GUID. The kernel and user mode
// each have their own GUID type; hvaudio_guid.h builds GUID_DEVINTERFACE_HVAUDIO from these.
struct GuidFields {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
constexpr GuidFields kInterfaceGuid = {
    0xC23C341B, 0x5C43, 0x43F5, {0xA8, 0x43, 0x10, 0x69, 0x4C, 0x39, 0x75, 0x64}};
constexpr char16_t kInterfaceGuidText[] = u"{C23C341B-5C43-43F5-A843-10694C397564}";

}  // namespace velmo
