// Window and client rectangles, conversions between client and screen coordinates, and which
// window lies under a screen point.
#include "window_index.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

namespace hv::win32::user {

// The deepest visible, enabled window of this process under a screen point, or null.
std::shared_ptr<Window> windowFromPointLocked(POINT point) {
    // Top-level windows are tried in the order topLevelWindowsLocked lists them. The first visible
    // one whose window rect holds the point wins, and later ones are not tried. A disabled
    // top-level window can still be hit here; only children are checked for WS_DISABLED.
    for (auto& top : topLevelWindowsLocked()) {
        if (!(top->style & WS_VISIBLE) || !PtInRect(&top->rect, point)) continue;
        std::shared_ptr<Window> hit = top;
        // Each pass goes down one level. The point is made relative to the current window's client
        // origin, and the first visible, enabled child whose rect holds it becomes the next
        // window. Child rects are compared in their parent's client coordinates.
        for (;;) {
            POINT origin = clientOriginOnScreenLocked(*hit);
            POINT inClient{point.x - origin.x, point.y - origin.y};
            // The client area rebased to 0,0. For example, client {10,30,410,330} gives area
            // {0,0,400,300}.
            RECT area{0, 0, hit->client.right - hit->client.left, hit->client.bottom - hit->client.top};
            // A point on the frame (inside rect, outside client) stops the descent, and the
            // current window is the hit.
            if (!PtInRect(&area, inClient)) break;
            std::shared_ptr<Window> next;
            for (auto& child : hit->children) {
                if ((child->style & WS_VISIBLE) && !(child->style & WS_DISABLED) &&
                    PtInRect(&child->rect, inClient)) {
                    next = child;
                    break;
                }
            }
            if (!next) break;
            hit = next;
        }
        // The loop returns after the first top-level window that holds the point, whether or not
        // any child was found.
        return hit;
    }
    return nullptr;
}

namespace {

// Where the window's client area starts on the screen; the desktop's starts at 0,0.
bool clientOriginLocked(HWND hwnd, POINT* out) {
    // With the desktop at 0,0, its client coordinates equal screen coordinates.
    if (hwnd == desktopHwnd()) {
        *out = POINT{0, 0};
        return true;
    }
    // An unknown handle makes the caller fail without touching its point.
    auto window = windowOrError(hwnd);
    if (!window) return false;
    *out = clientOriginOnScreenLocked(*window);
    return true;
}

}  // namespace
}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Windows of other processes are answered by a query and never take the local state lock.
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        if (!remote::queryWindow(hwnd, &info)) {
            setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        *rect = info.rect;
        return TRUE;
    }
    Guard guard(stateLock());
    // The desktop's window rect is the primary monitor's rect.
    if (hwnd == desktopHwnd()) {
        *rect = primaryMonitorRectLocked();
        return TRUE;
    }
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    *rect = windowRectOnScreenLocked(*window);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard guard(stateLock());
    if (hwnd == desktopHwnd()) {
        RECT screen = primaryMonitorRectLocked();
        *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
        return TRUE;
    }
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    *rect =
        RECT{0, 0, window->client.right - window->client.left, window->client.bottom - window->client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    // A null point fails without setting the last error.
    if (!point) return FALSE;
    Guard guard(stateLock());
    POINT origin;
    if (!clientOriginLocked(hwnd, &origin)) return FALSE;
    // With the client area at (100,50), client point (10,20) becomes screen point (110,70).
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    if (!point) return FALSE;
    Guard guard(stateLock());
    POINT origin;
    if (!clientOriginLocked(hwnd, &origin)) return FALSE;
    // With the client area at (100,50), screen point (110,70) becomes client point (10,20).
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    Guard guard(stateLock());
    // A null window is the screen.
    POINT a;
    POINT b;
    // A null handle on either side stands for the desktop, whose origin is 0,0.
    if (!clientOriginLocked(from ? from : desktopHwnd(), &a) ||
        !clientOriginLocked(to ? to : desktopHwnd(), &b))
        return 0;
    // For example, from-origin (100,50) and to-origin (40,10) give dx=60 and dy=40, and each point
    // is shifted by that amount.
    int dx = a.x - b.x;
    int dy = a.y - b.y;
    // A null array still yields the offsets in the return value.
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Clearing the last error lets a caller tell a zero offset (both windows at the same origin)
    // from a failure, which also returns 0.
    SetLastError(0);
    // dx is packed in the low word and dy in the high word, each cut to 16 bits, so -5 appears as
    // 0xFFFB.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND WindowFromPoint(POINT point) {
    Guard guard(stateLock());
    auto window = windowFromPointLocked(point);
    return window ? window->hwnd : nullptr;
}

// The point is in the parent's client coordinates. Outside that client area the result is null.
// Otherwise it is the first child in list order whose rect holds the point, with no visibility or
// enabled check, or the parent itself when no child does.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    Guard guard(stateLock());
    auto window = windowOrError(parent);
    if (!window) return nullptr;
    RECT client{0, 0, window->client.right - window->client.left, window->client.bottom - window->client.top};
    if (!PtInRect(&client, point)) return nullptr;
    for (auto& child : window->children) {
        if (PtInRect(&child->rect, point)) return child->hwnd;
    }
    return parent;
}

}  // extern "C"
