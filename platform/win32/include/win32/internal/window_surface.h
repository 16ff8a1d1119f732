// The framebuffer behind a window's client area. Drawing (GDI) writes into it; the display
// backend shows it (the null backend only keeps it, for tests to read).
#pragma once

#include <win32/wintypes.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace hv::win32 {

struct Surface {
    mutable std::mutex lock;
    int width = 0;
    int height = 0;
    // 32-bit pixels 0xAARRGGBB (bytes B, G, R, A in memory), rows top to bottom.
    std::vector<std::uint32_t> pixels;

    // Keeps the part both sizes share (at the top-left); new pixels are 0. Takes the lock.
    void resize(int newWidth, int newHeight);
    std::uint32_t pixel(int x, int y) const;  // 0 outside; takes the lock
};

// The client-area framebuffer of a window of this process; null for message-only windows and
// for handles that name no window of this process.
std::shared_ptr<Surface> windowSurface(HWND hwnd);

}  // namespace hv::win32
