// The pixel buffers that the X11 backend's own drawings (popup menus, message boxes, frames) are
// put together in: filling a rectangle (clipped to the buffer) and putting a part on a window.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// Puts the buffer's rectangle (all of it by default) at the same place of the window.
// A window of another depth than the screen's brings its own GC.
inline void putPixelsLocked(Display* display, Visual* visual, int depth, Window window,
                            std::vector<std::uint32_t>& pixels, int width, int height, int left = 0,
                            int top = 0, int right = -1, int bottom = -1, GC gc = nullptr) {
    if (right < 0) right = width;
    if (bottom < 0) bottom = height;
    left = std::max(0, left), top = std::max(0, top);
    right = std::min(width, right), bottom = std::min(height, bottom);
    if (left >= right || top >= bottom) return;
    XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                                 width, height, 32, width * 4);
    if (!image) return;
    XPutImage(display, window, gc ? gc : DefaultGC(display, DefaultScreen(display)), image, left, top, left,
              top, right - left, bottom - top);
    image->data = nullptr;  // the buffer is not Xlib's to free
    XDestroyImage(image);
    XFlush(display);
}

}  // namespace hv::win32::x11display
