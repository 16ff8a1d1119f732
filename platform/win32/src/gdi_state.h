// The GDI objects of the process (brushes, bitmaps) and its device contexts, behind handles that
// name entries of two tables. One lock guards both; it is never held while the window lock is
// taken (a window's framebuffer is fetched first), and a framebuffer's own lock nests inside it.
#pragma once

#include "rect_region.h"

#include <win32/internal/window_surface.h>
#include <win32/wingdi.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace hv::win32::gdi {

std::mutex& gdiLock();
using GdiGuard = std::unique_lock<std::mutex>;

struct GdiObject {
    enum class Kind { Brush, Bitmap };
    Kind kind = Kind::Brush;
    bool stock = false;  // never deleted
    // Brush.
    COLORREF colour = 0;
    // Bitmap: 32-bit pixels 0xAARRGGBB, rows in memory order (bottom row first when bottomUp).
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    std::vector<std::uint32_t> pixels;
    HDC selectedInto = nullptr;
};

struct DeviceContext {
    enum class Kind { Window, Memory, Screen };
    Kind kind = Kind::Screen;
    HWND hwnd = nullptr;
    std::shared_ptr<Surface> surface;  // a window's framebuffer
    bool clipped = false;              // drawing limited to clip (client coordinates)
    RectRegion clip;
    HGDIOBJ bitmap = nullptr;  // memory device contexts: the selected bitmap
    HGDIOBJ brush = nullptr;
};

// Lookups under gdiLock; null for a handle that names nothing of that kind.
DeviceContext* findDcLocked(HDC hdc);
GdiObject* findObjectLocked(HGDIOBJ object);
HDC addDcLocked(std::unique_ptr<DeviceContext> dc);
void removeDcLocked(HDC hdc);

// Where a device context draws: pixels addressed top-down, the clip already applied. Holds the
// framebuffer's lock while it lives.
class DrawTarget {
public:
    // False (no pixels) for a device context that draws nowhere.
    bool valid() const { return pixels_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The area drawing may touch, in device coordinates.
    const RectRegion& area() const { return area_; }
    std::uint32_t& at(int x, int y) { return pixels_[static_cast<size_t>(row(y)) * width_ + x]; }
    // Windows show no alpha: what lands on a window is opaque.
    bool opaque() const { return opaque_; }

    static DrawTarget forDcLocked(const DeviceContext& dc);

private:
    int row(int y) const { return bottomUp_ ? height_ - 1 - y : y; }
    std::unique_lock<std::mutex> surfaceLock_;
    std::uint32_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool bottomUp_ = false;
    bool opaque_ = false;
    RectRegion area_;
};

// 0x00BBGGRR to a pixel's 0x00RRGGBB.
inline std::uint32_t pixelFromColour(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace hv::win32::gdi
