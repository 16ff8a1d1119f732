// The known device classes: filter records for the maker's family of products. Discovery reads
// one entry, the reference row, whose interface class is shared by several products that only
// their product ids tell apart (so candidates of that class are identified by their ids).
#pragma once

#include <hwa/usb_device_filter.h>

#include <cstddef>
#include <cstdint>

namespace HV::HWA2 {

inline constexpr std::size_t kDeviceClassCount = 59;
extern const USBDeviceFilter deviceClasses[kDeviceClassCount];

// The row whose interface specification is the reference of discovery's identify decision.
const USBDeviceFilter& referenceDeviceClass();

// One product of the family is sold under two product ids that differ by one: a filter with the
// lower id also accepts the higher.
inline constexpr std::uint16_t kPairedProductIdLow = 0x0C40;
inline constexpr std::uint16_t kPairedProductIdHigh = kPairedProductIdLow + 1;

// Whether a candidate's product id meets a filter's (0 = any, or the pair above).
constexpr bool productIdMatches(std::uint16_t filterProductId, std::uint16_t candidateProductId) {
    return filterProductId == 0 || filterProductId == candidateProductId ||
           (filterProductId == kPairedProductIdLow && candidateProductId == kPairedProductIdHigh);
}

}  // namespace HV::HWA2
