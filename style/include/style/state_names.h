// The widget states a selector can test, in the order of a rule's state conditions.
#pragma once

#include <array>
#include <string_view>

namespace HV::GWD {

inline constexpr std::array<std::string_view, 7> kStateNames = {"enabled", "selected", "down",   "over",
                                                                "focus",   "input",    "dormant"};

}  // namespace HV::GWD
