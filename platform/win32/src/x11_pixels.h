// Filling rectangles of the pixel buffers that the X11 backend's own drawings (popup menus,
// message boxes) are put together in; the rectangle is clipped to the buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace hv::win32::x11display {

inline void fillPixels(std::vector<std::uint32_t>& pixels, int width, int height, int left, int top,
                       int right, int bottom, std::uint32_t colour) {
    const int x0 = std::max(0, left);
    const int x1 = std::min(width, right);
    if (x0 >= x1) return;
    for (int y = std::max(0, top); y < std::min(height, bottom); ++y)
        std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + x0,
                  pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + x1, colour);
}

}  // namespace hv::win32::x11display
