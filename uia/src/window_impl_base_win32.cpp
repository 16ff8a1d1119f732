// The Win32 implementation's requests: visibility, title, menu, icons, cursor, layered
// presentation, the mouse capture, and deleting the objects once the Win32 window is gone.
#include <uia/application.h>
#include <uia/menu.h>
#include <uia/picture.h>
#include <uia/window_impl_win32.h>

#include "library_parts.h"

namespace HV::UIA::DETAIL {

bool WindowImplBaseWin32::isVisible() {
    return IsWindowVisible(hwnd_) != FALSE;
}

void WindowImplBaseWin32::showTitle() {
    // The stored title never holds the star; it is added only when shown, so "Notes" is displayed
    // as "Notes*" while modified.
    const std::u16string text = titleModified_ ? title_ + u"*" : title_;
    SetWindowTextW(hwnd_, text.c_str());
}

void WindowImplBaseWin32::setTitle(const char16_t* text) {
    title_ = text ? text : u"";
    showTitle();
}

void WindowImplBaseWin32::setTitleModified(bool modified) {
    if (modified == titleModified_) return;
    titleModified_ = modified;
    // With no title set through setTitle, the current window text is adopted so the star is
    // appended to what the window already shows.
    if (title_.empty()) {
        const int length = GetWindowTextLengthW(hwnd_);
        if (length > 0) {
            // The buffer has one extra slot for the terminator, and the resize below trims it to
            // the characters actually copied.
            std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
            const int got = GetWindowTextW(hwnd_, text.data(), length + 1);
            text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
            title_ = text;
        }
    }
    showTitle();
}

void WindowImplBaseWin32::setMenu(const HMenu& menu) {
    // Child windows take no menu, and the call returns with nothing changed.
    if (GetWindowLongW(hwnd_, GWL_STYLE) & WS_CHILD) return;
    SIZE client;
    // The client size is read before the menu is attached, so that on a first menu the client area
    // can be restored after the bar takes its room.
    getSize(client, true);
    const HMENU previous = menu_;
    menu_ = menu.handle();
    SetMenu(hwnd_, menu_);
    DrawMenuBar(hwnd_);
    // A replaced menu is destroyed here, so its handle must not be used afterwards. When a menu
    // replaces another, the size is not readjusted.
    if (previous)
        DestroyMenu(previous);
    else
        setSize(client, true);  // the window grows by the menu bar
}

void WindowImplBaseWin32::setIcon(HINSTANCE, int iconId) {
    // Icons come from the program's own module whatever module is named.
    HINSTANCE program = GetModuleHandleW(nullptr);
    HICON large = LoadIconW(program, MAKEINTRESOURCEW(iconId));
    // Without the large icon nothing is set at all.
    if (!large) return;
    auto small =
        static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    // When the system-size small icon can't be loaded, the large one serves for both.
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : large));
}

void WindowImplBaseWin32::setCursor(HCURSOR cursor) {
    // The stored cursor is what WM_SETCURSOR reapplies on each pointer move, so it survives beyond
    // this one SetCursor call.
    cursor_ = cursor;
    SetCursor(cursor);
}

void WindowImplBaseWin32::resetCursor() {
    // Resetting acts only when a cursor was set, and it falls back to standardCursor.
    if (!cursor_) return;
    cursor_ = nullptr;
    SetCursor(standardCursor());
}

void WindowImplBaseWin32::show(bool show) {
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(hwnd_, show ? SW_SHOWNA : SW_HIDE);
}

void WindowImplBaseWin32::bringToTop() {
    // Only the z-order changes: no size, move or activation, and owned windows are not reordered.
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void WindowImplBaseWin32::destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
}

void WindowImplBaseWin32::maximize() {
    ShowWindow(hwnd_, SW_MAXIMIZE);
}

void WindowImplBaseWin32::minimize() {
    ShowWindow(hwnd_, SW_MINIMIZE);
}

void WindowImplBaseWin32::restore() {
    ShowWindow(hwnd_, SW_RESTORE);
}

bool WindowImplBaseWin32::isMaximized() {
    return IsZoomed(hwnd_) != FALSE;
}

bool WindowImplBaseWin32::isMinimized() {
    return IsIconic(hwnd_) != FALSE;
}

bool WindowImplBaseWin32::isNormal() {
    return !IsZoomed(hwnd_) && !IsIconic(hwnd_);
}

void WindowImplBaseWin32::invalidate() {
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void WindowImplBaseWin32::invalidateRect(const GP::Rect& rect) {
    const RECT r{rect.x0, rect.y0, rect.x1, rect.y1};
    InvalidateRect(hwnd_, &r, FALSE);
}

void WindowImplBaseWin32::update() {
    UpdateWindow(hwnd_);
}

void WindowImplBaseWin32::clientRectToScreen(GP::Rect& rect) {
    // Each corner is converted on its own and the rectangle is rebuilt from the two results.
    POINT bottomRight{rect.x1, rect.y1};
    clientToScreen(bottomRight);
    POINT topLeft{rect.x0, rect.y0};
    clientToScreen(topLeft);
    rect = GP::Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void WindowImplBaseWin32::clientToScreen(POINT& point) {
    ClientToScreen(hwnd_, &point);
}

void WindowImplBaseWin32::screenToClient(POINT& point) {
    ScreenToClient(hwnd_, &point);
}

void WindowImplBaseWin32::setFocus() {
    SetFocus(hwnd_);
}

bool WindowImplBaseWin32::presentLayered(const Picture& picture) {
    // Every path returns true, including this one with no pixels and the one where the DIB can't
    // be made.
    if (!picture.pixels) return true;
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    // A positive height makes the DIB bottom-up, which is why source row y is written to row
    // height-1-y below.
    info.bmiHeader.biHeight = picture.height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        DeleteDC(memory);
        return true;
    }
    HGDIOBJ old = SelectObject(memory, dib);
    // Pending GDI work is flushed before the DIB bits are written directly.
    GdiFlush();
    auto* target = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint32_t* from = picture.pixels + std::ptrdiff_t{y} * picture.width;
        std::uint32_t* to = target + std::ptrdiff_t{picture.height - 1 - y} * picture.width;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = from[x];
            const std::uint32_t a = p >> 24;
            // UpdateLayeredWindow with AC_SRC_ALPHA expects premultiplied colour. For example,
            // 0x80FF0000 gives a=128 and r=255*128/255=128, which yields 0x80800000.
            const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255;
            const std::uint32_t g = ((p >> 8) & 0xFF) * a / 255;
            const std::uint32_t b = (p & 0xFF) * a / 255;
            to[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    SIZE size{picture.width, picture.height};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Null destination point and screen DC leave the position unchanged; only the size and the
    // picture are replaced.
    UpdateLayeredWindow(hwnd_, nullptr, nullptr, &size, memory, &source, 0, &blend, ULW_ALPHA);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
    return true;
}

void WindowImplBaseWin32::captureMouse() {
    // The flag is set whether or not the capture was already held.
    if (GetCapture() != hwnd_) SetCapture(hwnd_);
    mouseCaptured_ = true;
}

bool WindowImplBaseWin32::releaseMouse() {
    mouseCaptured_ = false;
    // The flag is cleared first; the result says whether this window actually held the capture.
    if (GetCapture() != hwnd_) return false;
    ReleaseCapture();
    return true;
}

void WindowImplBaseWin32::deleteIfDestroyed() {
    // Deletion waits until onNcDestroy has marked the object and cleared hwnd_, and until no
    // dispatch is nested.
    if (!destroyed_ || hwnd_ || nesting_ > 0) return;
    // The flag is cleared before any deletion, so a repeated call reached while the owner is
    // deleted returns early.
    destroyed_ = false;
    // The owner's implementation pointer was cleared with the Win32 window, so deleting the
    // owner leaves this object alone.
    if (autoDelete_) delete owner_;
    delete this;
}

}  // namespace HV::UIA::DETAIL
