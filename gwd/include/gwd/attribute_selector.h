// The comparison of a bracketed attribute test in a selector.
#pragma once

#include <cstdint>

namespace HV::GWD {

struct AttibuteSelector {
    enum eRule : std::int32_t {
        kEquals = 2,      // "="
        kBeginsWith = 3,  // "^="
        kEndsWith = 4,    // "$="
        kContains = 5,    // "*="
        kNotEquals = 6,   // "!="
    };
};

}  // namespace HV::GWD
