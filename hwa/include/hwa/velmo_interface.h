// The audio interface's device interface class as the narrow text a filter holds, made from the
// one text the driver publishes so the two can never differ.
#pragma once

#include <velmo_ids.h>

#include <array>
#include <cstddef>

namespace HV::HWA2 {

namespace DETAIL {

constexpr auto narrowInterfaceGuidText() {
    std::array<char, sizeof velmo::kInterfaceGuidText / sizeof velmo::kInterfaceGuidText[0]> text{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(velmo::kInterfaceGuidText[i]);
    }
    return text;
}

}  // namespace DETAIL

inline constexpr auto kVelmoInterfaceGuidText = DETAIL::narrowInterfaceGuidText();

}  // namespace HV::HWA2
