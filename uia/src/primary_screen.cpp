// The primary screen's record without monitor enumeration: its work area is the screen less the
// taskbar, found as a window, else through the shell, else from the system's work area.
#include "primary_screen.h"

#include <win32/shellapi.h>

namespace HV::UIA {
namespace {

RECT screenRect() {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool taskbarWindowRect(RECT& t) {
    HWND bar = FindWindowW(u"Shell_TrayWnd", u"");
    return bar && GetWindowRect(bar, &t);
}

bool taskbarPosition(RECT& r) {
    APPBARDATA data{};
    data.cbSize = sizeof data;
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &data)) return false;
    r = data.rc;
    return true;
}

}  // namespace

namespace DETAIL {

void cutByTaskbarWindow(RECT& s, const RECT& t) {
    if (t.top < 0 && t.bottom > s.bottom) {
        if (t.left < s.left) {
            s.left = t.right;
            return;
        }
        if (t.right > s.right) {
            s.right = t.left;
            return;
        }
    }
    if (t.left < 0 && t.right > s.right) {
        if (t.top < s.top) {
            s.top = t.bottom;
        } else if (t.bottom > s.bottom) {
            s.bottom = t.top;
        }
    }
}

void cutByTaskbarPosition(RECT& s, const RECT& r) {
    if (r.top == r.left) {  // the bar touches the origin: on the left or at the top
        if (r.bottom > r.right) {
            s.left = r.right;
        } else if (r.bottom < r.right) {
            s.top = r.bottom;
        } else {
            s.right = r.left;
        }
    } else if (r.top > r.left) {
        s.bottom = r.top;
    } else {
        s.right = r.left;
    }
}

MonitorInfo primaryScreenRecord() {
    RECT s{};
    if (!GetWindowRect(GetDesktopWindow(), &s)) s = screenRect();
    RECT bar{};
    if (taskbarWindowRect(bar)) {
        cutByTaskbarWindow(s, bar);
    } else if (taskbarPosition(bar)) {
        cutByTaskbarPosition(s, bar);
    } else if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &s, 0)) {
        s = RECT{0, 0, GetSystemMetrics(SM_CXMAXIMIZED) - 8, GetSystemMetrics(SM_CYMAXIMIZED) - 8};
    }
    return MonitorInfo{screenRect(), s, true};
}

}  // namespace DETAIL

void getWorkArea(RECT& rect) {
    // Should the query fail, the whole primary screen.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &rect, 0)) rect = screenRect();
}

}  // namespace HV::UIA
