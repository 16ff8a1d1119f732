// A window's rectangle, position and size in window or client terms, the rectangle it returns
// to when restored, and its placement record. Everything is in the terms of the window
// placement (workspace coordinates for top-level windows), so a call behaves alike for a
// restored, a minimised and a maximised window.
#include <uia/events.h>
#include <uia/monitors.h>
#include <uia/window_impl_win32.h>

#include <algorithm>

namespace HV::UIA::DETAIL {

namespace {

DWORD styleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
}

DWORD extendedStyleOf(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
}

// Where workspace coordinates start on the screen: the primary work area's corner for top-level
// windows other than tool windows, which use screen (or parent) coordinates.
POINT workspaceOrigin(HWND hwnd) {
    if ((styleOf(hwnd) & WS_CHILD) || (extendedStyleOf(hwnd) & WS_EX_TOOLWINDOW)) return POINT{0, 0};
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return POINT{work.left, work.top};
}

// What the frame adds around a client area: left, top, right and bottom widths.
RECT frameOf(HWND hwnd, HMENU menu) {
    RECT r{100, 100, 200, 200};
    AdjustWindowRectEx(&r, styleOf(hwnd), menu != nullptr, extendedStyleOf(hwnd));
    return RECT{100 - r.left, 100 - r.top, r.right - 200, r.bottom - 200};
}

// The show command that leaves a window's visibility as it is.
UINT keepVisibility(HWND hwnd) {
    return IsWindowVisible(hwnd) ? SW_SHOWNA : SW_HIDE;
}

constexpr UINT kQuietPositionFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

}  // namespace

POINT WindowImplBaseWin32::placementPosition() {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd_, &wp)) return POINT{0, 0};
    if (IsZoomed(hwnd_))
        return POINT{std::max<LONG>(wp.ptMaxPosition.x, 0), std::max<LONG>(wp.ptMaxPosition.y, 0)};
    if (IsIconic(hwnd_)) return wp.ptMinPosition;
    return POINT{wp.rcNormalPosition.left, wp.rcNormalPosition.top};
}

void WindowImplBaseWin32::getRect(GP::Rect& out, bool client) {
    const POINT pos = placementPosition();
    RECT window{};
    GetWindowRect(hwnd_, &window);
    if (!client) {
        out = GP::Rect{pos.x, pos.y, pos.x + (window.right - window.left),
                       pos.y + (window.bottom - window.top)};
        return;
    }
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    RECT area{};
    GetClientRect(hwnd_, &area);
    const int x = pos.x + (origin.x - window.left);
    const int y = pos.y + (origin.y - window.top);
    out = GP::Rect{x, y, x + area.right, y + area.bottom};
}

GP::Rect WindowImplBaseWin32::clientToWindowRect(const GP::Rect& rect) {
    if (!isNormal()) {
        // A minimised window has no client area to measure: the frame comes from the style.
        const RECT frame = frameOf(hwnd_, menu_);
        return GP::Rect{rect.x0 - frame.left, rect.y0 - frame.top, rect.x1 + frame.right,
                        rect.y1 + frame.bottom};
    }
    GP::Rect clientRect, windowRect;
    getRect(clientRect, true);
    getRect(windowRect, false);
    const int dx = clientRect.x0 - windowRect.x0;
    const int dy = clientRect.y0 - windowRect.y0;
    const int extraWidth = (windowRect.x1 - windowRect.x0) - (clientRect.x1 - clientRect.x0);
    const int extraHeight = (windowRect.y1 - windowRect.y0) - (clientRect.y1 - clientRect.y0);
    const int x = rect.x0 - dx;
    const int y = rect.y0 - dy;
    return GP::Rect{x, y, x + (rect.x1 - rect.x0) + extraWidth, y + (rect.y1 - rect.y0) + extraHeight};
}

void WindowImplBaseWin32::setRect(const GP::Rect& requested, bool client) {
    const GP::Rect rect = client ? clientToWindowRect(requested) : requested;
    if (!isNormal()) {
        setNormalRect(rect, false);
        int restored = 0;
        sendEvent(Event::kSizeChanged, &restored, false);
        return;
    }
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (GetWindowPlacement(hwnd_, &wp)) {
        wp.rcNormalPosition = RECT{rect.x0, rect.y0, rect.x1, rect.y1};
        wp.showCmd = keepVisibility(hwnd_);
        SetWindowPlacement(hwnd_, &wp);
        return;
    }
    const POINT origin = workspaceOrigin(hwnd_);
    SetWindowPos(hwnd_, nullptr, rect.x0 + origin.x, rect.y0 + origin.y, rect.x1 - rect.x0, rect.y1 - rect.y0,
                 kQuietPositionFlags);
}

void WindowImplBaseWin32::setPosition(POINT point, bool client) {
    if (client) {
        const GP::Rect converted = clientToWindowRect(GP::Rect{point.x, point.y, point.x, point.y});
        point = POINT{converted.x0, converted.y0};
    }
    if (!isNormal()) {
        GP::Rect normal;
        getNormalRect(normal, false);
        setNormalRect(
            GP::Rect{point.x, point.y, point.x + (normal.x1 - normal.x0), point.y + (normal.y1 - normal.y0)},
            false);
        return;
    }
    // The monitors' work areas are in screen coordinates, the point in workspace ones.
    const POINT origin = workspaceOrigin(hwnd_);
    const MonitorInfo monitor = findNearestMonitor(POINT{point.x + origin.x, point.y + origin.y});
    if (monitor.valid) {
        point.x = std::min<int>(point.x, monitor.workArea.right - 4 - origin.x);
        point.y = std::min<int>(point.y, monitor.workArea.bottom - 4 - origin.y);
    }
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (GetWindowPlacement(hwnd_, &wp)) {
        OffsetRect(&wp.rcNormalPosition, point.x - wp.rcNormalPosition.left,
                   point.y - wp.rcNormalPosition.top);
        wp.showCmd = keepVisibility(hwnd_);
        SetWindowPlacement(hwnd_, &wp);
        return;
    }
    SetWindowPos(hwnd_, nullptr, point.x + origin.x, point.y + origin.y, 0, 0,
                 SWP_NOSIZE | kQuietPositionFlags);
}

void WindowImplBaseWin32::setSize(SIZE size, bool client) {
    if (client) {
        const GP::Rect converted = clientToWindowRect(GP::Rect{0, 0, size.cx, size.cy});
        size = SIZE{converted.x1 - converted.x0, converted.y1 - converted.y0};
    }
    if (isNormal()) {
        SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | kQuietPositionFlags);
        return;
    }
    GP::Rect normal;
    getNormalRect(normal, false);
    setNormalRect(GP::Rect{normal.x0, normal.y0, normal.x0 + size.cx, normal.y0 + size.cy}, false);
    int restored = 0;
    sendEvent(Event::kSizeChanged, &restored, false);
}

void WindowImplBaseWin32::getNormalRect(GP::Rect& out, bool client) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd_, &wp)) {
        out = GP::Rect{};
        return;
    }
    const RECT& n = wp.rcNormalPosition;
    if (!client) {
        out = GP::Rect{n.left, n.top, n.right, n.bottom};
        return;
    }
    const RECT frame = frameOf(hwnd_, menu_);
    out = GP::Rect{n.left + frame.left, n.top + frame.top, n.right - frame.right, n.bottom - frame.bottom};
}

void WindowImplBaseWin32::setNormalRect(const GP::Rect& requested, bool client) {
    GP::Rect rect = requested;
    if (client) {
        const RECT frame = frameOf(hwnd_, menu_);
        rect = GP::Rect{rect.x0 - frame.left, rect.y0 - frame.top, rect.x1 + frame.right,
                        rect.y1 + frame.bottom};
    }
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd_, &wp)) return;
    wp.rcNormalPosition = RECT{rect.x0, rect.y0, rect.x1, rect.y1};
    wp.showCmd = keepVisibility(hwnd_);
    SetWindowPlacement(hwnd_, &wp);
}

namespace {

int levelOf(HWND hwnd) {
    const DWORD style = styleOf(hwnd);
    const DWORD extended = extendedStyleOf(hwnd);
    if (extended & WS_EX_MDICHILD) return 3;
    if ((style & WS_POPUP) && (extended & WS_EX_TOOLWINDOW)) return (extended & WS_EX_NOACTIVATE) ? 10 : 5;
    if (extended & WS_EX_TOPMOST) return 4;
    return 0;
}

}  // namespace

void WindowImplBaseWin32::getPlacement(Placement& out) {
    out.showState = !IsWindowVisible(hwnd_) ? 0 : IsZoomed(hwnd_) ? 3 : IsIconic(hwnd_) ? 2 : 1;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(hwnd_, &wp);
    const RECT& n = wp.rcNormalPosition;
    const RECT frame = frameOf(hwnd_, menu_);
    out.x = n.left;
    out.y = n.top;
    out.clientWidth = (n.right - n.left) - frame.left - frame.right;
    out.clientHeight = (n.bottom - n.top) - frame.top - frame.bottom;
    if (wp.ptMinPosition.x >= 0 || wp.ptMinPosition.y >= 0) {
        out.minX = wp.ptMinPosition.x;
        out.minY = wp.ptMinPosition.y;
    }
    out.level = levelOf(hwnd_);
    out.rank = 0;
    if (out.level != 0) {
        for (HWND above = GetWindow(hwnd_, GW_HWNDPREV); above && levelOf(above) == out.level;
             above = GetWindow(above, GW_HWNDPREV))
            ++out.rank;
    }
}

void WindowImplBaseWin32::setPlacement(const Placement& in) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(hwnd_, &wp);
    RECT& n = wp.rcNormalPosition;
    if (in.x >= -9999 && in.y >= -9999) OffsetRect(&n, in.x - n.left, in.y - n.top);
    if (in.clientWidth > 0 || in.clientHeight > 0) {
        RECT r{100, 100, 100 + in.clientWidth, 100 + in.clientHeight};
        AdjustWindowRectEx(&r, styleOf(hwnd_), menu_ != nullptr, extendedStyleOf(hwnd_));
        n.right = n.left + (r.right - r.left);
        n.bottom = n.top + (r.bottom - r.top);
    }
    if (in.minX >= -9999 && in.minY >= -9999) {
        wp.flags |= WPF_SETMINPOSITION;
        wp.ptMinPosition = POINT{in.minX, in.minY};
    }
    static const UINT commands[] = {SW_HIDE, SW_RESTORE, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
    if (in.showState >= 0 && in.showState <= 3) wp.showCmd = commands[in.showState];
    SetWindowPlacement(hwnd_, &wp);
}

}  // namespace HV::UIA::DETAIL
