// The identity of the Korvane Velmo, shared by the kernel driver, the device model and the
// user-mode device filter: one value in one place.
#pragma once

#include <cstdint>

namespace velmo {

constexpr std::uint16_t kVendorId = 0x31E2;
constexpr std::uint16_t kProductId = 0x0A10;
// The product id the device reports after a firmware-update detach (DFU mode).
constexpr std::uint16_t kDfuProductId = 0x0A11;

}  // namespace velmo
