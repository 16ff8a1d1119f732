// The Korvane Velmo's own control requests, shared by the kernel driver, the device model and the
// device access layer beside the device's ids (velmo_ids.h): one number in one place.
#pragma once

#include <cstdint>

namespace velmo {

// Vendor requests to the device (bRequest of a vendor-type control transfer).
//
// The channel settings: IN returns one byte, OUT sends the value in wValue; wIndex is
// channelSettingsIndex(set, selector).
constexpr std::uint8_t kDirectThruRequest = 1;
constexpr std::uint8_t kInputSensitivityRequest = 2;
constexpr std::uint8_t kMulticoreCableRequest = 3;  // only at kMulticoreFeatureLevel and above
// OUT, wIndex 0: stores the startup set as the host edited it.
constexpr std::uint8_t kStoreStartupConfigRequest = 16;
// IN, wIndex kFeatureLevelIndex: one byte, the firmware's feature level.
constexpr std::uint8_t kFeatureLevelRequest = 179;
constexpr std::uint16_t kFeatureLevelIndex = 2;
constexpr std::uint8_t kMulticoreFeatureLevel = 2;
// OUT, no data: the host announces itself at every power-up.
constexpr std::uint8_t kStartupRequest = 0xB2;
constexpr std::uint16_t kStartupValue = 1;
constexpr std::uint16_t kStartupIndex = 1;

// Which settings a channel request names, and the selector of input pair 0 to 3 (3, 5, 7, 9).
constexpr std::uint8_t kCurrentSettings = 0;
constexpr std::uint8_t kStartupSettings = 1;
constexpr std::uint8_t inputPairSelector(int pair) {
    return static_cast<std::uint8_t>(2 * pair + 3);
}
constexpr std::uint16_t channelSettingsIndex(std::uint8_t set, std::uint8_t selector) {
    return static_cast<std::uint16_t>(set << 8 | selector);
}

// The maker's class requests on the firmware-update interface, beside the standard DFU ones. The
// device leaves the bus on each of them before it answers.
constexpr std::uint8_t kEnterDfuRequest = 0xF0;  // comes back in DFU mode
constexpr std::uint8_t kRestartRequest = 0xF1;   // comes back as it was
constexpr std::uint8_t kMakerRequestF2 = 0xF2;
constexpr std::uint8_t kMakerRequestF3 = 0xF3;

}  // namespace velmo
