// What a window's placement is saved and restored as.
#pragma once

#include <cstdint>

namespace HV::UIA {

struct Placement {
    std::int32_t showState = 1;  // 0 hidden, 1 normal, 2 minimised, 3 maximised
    std::int32_t x = 0;          // restored window, workspace coordinates
    std::int32_t y = 0;
    std::int32_t clientWidth = 0;  // restored client area
    std::int32_t clientHeight = 0;
    std::int32_t minX = -1;  // minimised icon
    std::int32_t minY = -1;
    std::int32_t level = 0;  // 0 normal, 3 MDI child, 4 topmost, 5 tool popup, 10 non-activating tool popup
    std::int32_t rank = 0;   // windows of the same level directly above this one
};

}  // namespace HV::UIA
