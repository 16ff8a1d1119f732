// UpdateLayeredWindow: a layered window shows a picture given whole, with per-pixel alpha
// (premultiplied BGRA, ULW_ALPHA) or opaque (ULW_OPAQUE), instead of painting through WM_PAINT.
// The window's framebuffer keeps the premultiplied pixels as given.
#include "gdi_state.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

using namespace hv::win32;
using namespace hv::win32::gdi;

namespace {

// Scales every byte, alpha included, by constantAlpha/255 with rounding, which keeps premultiplied
// pixels consistent: channel 200 at alpha 128 gives (25600 + 127) / 255 = 100.
std::uint32_t scaled(std::uint32_t pixel, unsigned constantAlpha) {
    if (constantAlpha >= 255) return pixel;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t c = (pixel >> shift) & 0xFF;
        out |= ((c * constantAlpha + 127) / 255) << shift;
    }
    return out;
}

// Copies the source device context's pixels from (sx, sy) onto the window's framebuffer, whose
// client area starts at (dx, dy) inside the window.
bool copyToWindow(HDC source, POINT from, SIZE size, const std::shared_ptr<Surface>& surface,
                  POINT clientOffset, DWORD flags, unsigned constantAlpha) {
    // The GDI lock is taken before the surface lock.
    GdiGuard guard(gdiLock());
    auto* dc = findDcLocked(source);
    if (!dc || dc->kind != DeviceContext::Kind::Memory) return false;
    DrawTarget picture = DrawTarget::forDcLocked(*dc);
    if (!picture.valid()) return false;
    std::lock_guard surfaceGuard(surface->lock);
    // Framebuffer pixel (x, y) takes picture pixel from + clientOffset + (x, y); pixels outside
    // the picture or past the given size are skipped and keep their old value.
    for (int y = 0; y < surface->height; ++y) {
        const int py = from.y + clientOffset.y + y;
        if (py < 0 || py >= picture.height() || clientOffset.y + y >= size.cy) continue;
        for (int x = 0; x < surface->width; ++x) {
            const int px = from.x + clientOffset.x + x;
            if (px < 0 || px >= picture.width() || clientOffset.x + x >= size.cx) continue;
            std::uint32_t value = picture.at(px, py);
            // ULW_OPAQUE forces the alpha byte to 0xFF and ignores the constant alpha.
            value = (flags & ULW_OPAQUE) ? (value | 0xFF000000u) : scaled(value, constantAlpha);
            surface->pixels[static_cast<size_t>(y) * surface->width + x] = value;
        }
    }
    return true;
}

}  // namespace

extern "C" BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* position, SIZE* size, HDC source,
                                    POINT* sourcePoint, COLORREF, BLENDFUNCTION* blend, DWORD flags) {
    // Refused: a window without WS_EX_LAYERED, flags other than ULW_ALPHA and ULW_OPAQUE,
    // ULW_ALPHA without an AC_SRC_OVER blend, and negative sizes.
    if (!(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) || (flags & ~(ULW_ALPHA | ULW_OPAQUE)) ||
        ((flags & ULW_ALPHA) && (!blend || blend->BlendOp != AC_SRC_OVER)) ||
        (size && (size->cx < 0 || size->cy < 0))) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Moving and resizing come first so the rectangles read below, and the copy, use the new
    // geometry.
    if (position || size) {
        UINT move = SWP_NOZORDER | SWP_NOACTIVATE | (position ? 0 : SWP_NOMOVE) | (size ? 0 : SWP_NOSIZE);
        if (!SetWindowPos(hwnd, nullptr, position ? position->x : 0, position ? position->y : 0,
                          size ? size->cx : 0, size ? size->cy : 0, move)) {
            return FALSE;
        }
    }
    RECT window;
    POINT client{0, 0};
    // Client origin minus window corner is the client area's offset inside the window: client.x
    // 108 and window.left 100 give 8.
    if (!GetWindowRect(hwnd, &window) || !ClientToScreen(hwnd, &client)) return FALSE;
    // With no source the call only moves or resizes and notifies.
    if (source) {
        auto surface = windowSurface(hwnd);
        SIZE extent = size ? *size : SIZE{window.right - window.left, window.bottom - window.top};
        POINT from = sourcePoint ? *sourcePoint : POINT{0, 0};
        // blend is non-null here, as ULW_ALPHA with no blend was refused above.
        const unsigned constantAlpha = (flags & ULW_ALPHA) ? blend->SourceConstantAlpha : 255;
        if (!surface ||
            !copyToWindow(source, from, extent, surface, POINT{client.x - window.left, client.y - window.top},
                          flags, constantAlpha)) {
            setLastErrorInternal(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    hv::win32::user::notifyWindowChanged(hwnd);
    return TRUE;
}
