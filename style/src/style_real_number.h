// Real numbers of the style-sheet language, read the same in every locale: a host that set a
// decimal-comma LC_NUMERIC must not turn "1.5" into 1.
#pragma once

#include <string_view>

namespace HV::GWD {

// A single-precision real as the grammar matched it: sign, digits with an optional point and
// exponent, or nan, nan(...), inf, infinity. False when it overflows a float; a number too small
// for one reads as 0 or the nearest subnormal, with its sign.
bool readRealNumber(std::string_view text, float& value);

}  // namespace HV::GWD
