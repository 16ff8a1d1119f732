// The device contexts windows hand out: BeginPaint's, clipped to the update region it takes (and
// erasing the background first when that was asked for), and GetDC's, over the whole client area.
// What was drawn is shown when the device context is given back.
#include "gdi_state.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/internal/window_paint.h>
#include <win32/winerror.h>

using namespace hv::win32;
using namespace hv::win32::gdi;

namespace {

HDC windowDc(HWND hwnd, bool clipped, const RectRegion& clip) {
    auto surface = windowSurface(hwnd);
    if (!surface) {
        setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto dc = std::make_unique<DeviceContext>();
    dc->kind = DeviceContext::Kind::Window;
    dc->hwnd = hwnd;
    dc->surface = std::move(surface);
    dc->clipped = clipped;
    dc->clip = clip;
    GdiGuard guard(gdiLock());
    return addDcLocked(std::move(dc));
}

// Gives back a device context a window handed out; false when it is not one.
bool releaseWindowDc(HWND hwnd, HDC hdc) {
    GdiGuard guard(gdiLock());
    auto* dc = findDcLocked(hdc);
    if (!dc || dc->kind == DeviceContext::Kind::Memory || dc->hwnd != hwnd) return false;
    removeDcLocked(hdc);
    return true;
}

}  // namespace

extern "C" {

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The frame first, as the window sees it in Windows: WM_NCPAINT, WM_ERASEBKGND, then the painter.
    if (takeFramePaint(hwnd)) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    RectRegion region;
    bool erase = false;
    if (!takeWindowUpdate(hwnd, &region, &erase)) {
        setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HDC hdc = windowDc(hwnd, true, region);
    if (!hdc) return nullptr;
    *paint = PAINTSTRUCT{};
    paint->hdc = hdc;
    paint->rcPaint = region.bounds();
    // fErase tells the painter that WM_ERASEBKGND left the background to it.
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    if (!releaseWindowDc(hwnd, paint->hdc)) return FALSE;
    hv::win32::user::notifyWindowChanged(hwnd);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        auto dc = std::make_unique<DeviceContext>();
        dc->kind = DeviceContext::Kind::Screen;
        GdiGuard guard(gdiLock());
        return addDcLocked(std::move(dc));
    }
    return windowDc(hwnd, false, RectRegion{});
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    if (!releaseWindowDc(hwnd, hdc)) return 0;
    if (hwnd) hv::win32::user::notifyWindowChanged(hwnd);
    return 1;
}

}  // extern "C"
