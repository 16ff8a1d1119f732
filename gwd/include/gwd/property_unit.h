// The unit of a style property's number, or the kind of a value that is not a number.
#pragma once

#include <cstdint>

namespace HV::GWD {

struct Property {
    enum eUnit : std::int32_t {
        kNone = 0,
        kPixels = 1,   // "px"
        kPercent = 2,  // "%"
        kBool = 3,
        kUrl = 4,
        kString = 5,  // a bare identifier
        kColour = 6,
        // Given only by the style compiler, never by a parse.
        kFont = 7,
        kPicture = 8,
        kDisplacement = 9,
    };
};

}  // namespace HV::GWD
