// The non-client metrics of the virtual screen (the classic frame of Windows 10 at 96 dpi), the
// frame a style gives a window, system metrics, the work area and the monitors.
#include "window_state.h"

#include <win32/internal/display_backend.h>
#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <algorithm>

namespace hv::win32::user {
namespace {

constexpr int kBorder = 1;
constexpr int kFixedFrame = 3;
constexpr int kSizeFrame = 4;
constexpr int kPaddedBorder = 4;
constexpr int kCaption = 23;
constexpr int kSmallCaption = 23;
constexpr int kMenu = 20;
constexpr int kEdge = 2;
constexpr int kScrollBar = 17;
constexpr POINT kMinTrack{136, 39};
constexpr POINT kMinimized{160, 28};

std::vector<DisplayMonitor> monitorsLocked() {
    auto monitors = displayBackend().monitors();
    if (monitors.empty()) monitors.push_back(DisplayMonitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}});
    return monitors;
}

RECT virtualScreenLocked() {
    auto monitors = monitorsLocked();
    RECT r = monitors.front().rect;
    for (auto& m : monitors) {
        r.left = std::min(r.left, m.rect.left);
        r.top = std::min(r.top, m.rect.top);
        r.right = std::max(r.right, m.rect.right);
        r.bottom = std::max(r.bottom, m.rect.bottom);
    }
    return r;
}

// Monitor handles are 1-based indexes into the backend's list.
HMONITOR monitorHandle(size_t index) {
    return reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(index + 1));
}

bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

long long distanceSquared(const RECT& r, POINT p) {
    long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

HMONITOR monitorFromRectLocked(const RECT& rect, DWORD flags) {
    auto monitors = monitorsLocked();
    long long bestArea = 0;
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < monitors.size(); ++i) {
        RECT overlap;
        if (IntersectRect(&overlap, &rect, &monitors[i].rect)) {
            long long area =
                static_cast<long long>(overlap.right - overlap.left) * (overlap.bottom - overlap.top);
            if (area > bestArea) {
                bestArea = area;
                best = i;
            }
        }
    }
    if (best != SIZE_MAX) return monitorHandle(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY) return monitorHandle(0);
    if (flags == MONITOR_DEFAULTTONEAREST) {
        POINT centre{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
        size_t nearest = 0;
        for (size_t i = 1; i < monitors.size(); ++i) {
            if (distanceSquared(monitors[i].rect, centre) < distanceSquared(monitors[nearest].rect, centre))
                nearest = i;
        }
        return monitorHandle(nearest);
    }
    return nullptr;
}

}  // namespace

FrameSize frameSizeFor(DWORD style, DWORD exStyle, bool menu) {
    int border = 0;
    const DWORD caption = style & WS_CAPTION;
    if (style & WS_THICKFRAME) {
        border = kSizeFrame + kPaddedBorder;
    } else if (caption == WS_DLGFRAME || caption == WS_CAPTION || (exStyle & WS_EX_DLGMODALFRAME)) {
        border = kFixedFrame;
    } else if (style & WS_BORDER) {
        border = kBorder;
    }
    FrameSize f{border, border, border, border};
    if (caption == WS_CAPTION) f.top += (exStyle & WS_EX_TOOLWINDOW) ? kSmallCaption : kCaption;
    if (menu) f.top += kMenu;
    int edge = 0;
    if (exStyle & WS_EX_CLIENTEDGE) edge += kEdge;
    if (exStyle & WS_EX_STATICEDGE) edge += kBorder;
    f.left += edge;
    f.top += edge;
    f.right += edge;
    f.bottom += edge;
    return f;
}

FrameSize clientFrameFor(DWORD style, DWORD exStyle, bool menu) {
    FrameSize f = frameSizeFor(style, exStyle, menu);
    if (style & WS_VSCROLL) f.right += kScrollBar;
    if (style & WS_HSCROLL) f.bottom += kScrollBar;
    return f;
}

RECT primaryWorkAreaLocked() {
    return monitorsLocked().front().work;
}
RECT primaryMonitorRectLocked() {
    return monitorsLocked().front().rect;
}

POINT minimizedSize() {
    return kMinimized;
}

MINMAXINFO defaultMinMaxInfoLocked(const Window& window) {
    const bool menu = !(window.style & WS_CHILD) && window.id != 0;
    FrameSize f = frameSizeFor(window.style, window.exStyle, menu);
    RECT work = primaryWorkAreaLocked();
    RECT screen = virtualScreenLocked();
    MINMAXINFO info{};
    info.ptMaxSize = POINT{work.right - work.left + f.left + f.right, work.bottom - work.top + f.bottom * 2};
    info.ptMaxPosition = POINT{work.left - f.left, work.top - f.bottom};
    info.ptMinTrackSize = kMinTrack;
    info.ptMaxTrackSize =
        POINT{screen.right - screen.left + 2 * (f.left + 1), screen.bottom - screen.top + 2 * (f.bottom + 1)};
    return info;
}

MINMAXINFO queryMinMaxInfo(const std::shared_ptr<Window>& window) {
    MINMAXINFO info;
    {
        Guard guard(stateLock());
        info = defaultMinMaxInfoLocked(*window);
    }
    callWindow(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

void limitToTrackSize(HWND hwnd, WINDOWPOS* pos) {
    if (!pos || (pos->flags & SWP_NOSIZE)) return;
    std::shared_ptr<Window> window;
    bool iconic;
    {
        Guard guard(stateLock());
        window = findWindowLocked(hwnd);
        if (!window) return;
        const DWORD style = window->style;
        if (!(style & WS_THICKFRAME) && (style & (WS_POPUP | WS_CHILD))) return;
        iconic = style & WS_MINIMIZE;
    }
    MINMAXINFO info = queryMinMaxInfo(window);
    pos->cx = std::min<int>(pos->cx, info.ptMaxTrackSize.x);
    pos->cy = std::min<int>(pos->cy, info.ptMaxTrackSize.y);
    if (!iconic) {
        pos->cx = std::max<int>(pos->cx, info.ptMinTrackSize.x);
        pos->cy = std::max<int>(pos->cy, info.ptMinTrackSize.y);
    }
}

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FrameSize f = frameSizeFor(style, exStyle, menu);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

int GetSystemMetrics(int index) {
    Guard guard(stateLock());
    RECT primary = primaryMonitorRectLocked();
    RECT work = primaryWorkAreaLocked();
    RECT screen = virtualScreenLocked();
    const int thick = kSizeFrame + kPaddedBorder;
    switch (index) {
        case SM_CXSCREEN:
            return primary.right - primary.left;
        case SM_CYSCREEN:
            return primary.bottom - primary.top;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return kScrollBar;
        case SM_CYCAPTION:
            return kCaption;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return kBorder;
        case SM_CXFIXEDFRAME:
        case SM_CYFIXEDFRAME:
            return kFixedFrame;
        case SM_CXSIZEFRAME:
        case SM_CYSIZEFRAME:
            return kSizeFrame;
        case SM_CXPADDEDBORDER:
            return kPaddedBorder;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CYMENU:
            return kMenu;
        case SM_CYSMCAPTION:
            return kSmallCaption;
        case SM_CXFULLSCREEN:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
            return work.bottom - work.top - kCaption;
        case SM_MOUSEPRESENT:
        case SM_MOUSEWHEELPRESENT:
            return 1;
        case SM_SWAPBUTTON:
            return 0;
        case SM_CXMIN:
            return kMinTrack.x;
        case SM_CYMIN:
            return kMinTrack.y;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return kCaption;
        case SM_CXMINTRACK:
            return kMinTrack.x;
        case SM_CYMINTRACK:
            return kMinTrack.y;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return kEdge;
        case SM_CXMINIMIZED:
            return kMinimized.x;
        case SM_CYMINIMIZED:
            return kMinimized.y;
        case SM_CXMAXTRACK:
            return screen.right - screen.left + 2 * (thick + 1);
        case SM_CYMAXTRACK:
            return screen.bottom - screen.top + 2 * (thick + 1);
        case SM_CXMAXIMIZED:
            return work.right - work.left + 2 * thick;
        case SM_CYMAXIMIZED:
            return work.bottom - work.top + 2 * thick;
        case SM_XVIRTUALSCREEN:
            return screen.left;
        case SM_YVIRTUALSCREEN:
            return screen.top;
        case SM_CXVIRTUALSCREEN:
            return screen.right - screen.left;
        case SM_CYVIRTUALSCREEN:
            return screen.bottom - screen.top;
        case SM_CMONITORS:
            return static_cast<int>(monitorsLocked().size());
        default:
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT) {
    if (action == SPI_GETWORKAREA && data) {
        Guard guard(stateLock());
        *static_cast<RECT*>(data) = primaryWorkAreaLocked();
        return TRUE;
    }
    setLastErrorInternal(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
    if (!proc) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<DisplayMonitor> monitors;
    {
        Guard guard(stateLock());
        monitors = monitorsLocked();
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        RECT r = monitors[i].rect;
        if (clip && !IntersectRect(&r, &r, clip)) continue;
        if (!proc(monitorHandle(i), hdc, &r, data)) return FALSE;
    }
    return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard guard(stateLock());
    auto monitors = monitorsLocked();
    auto index = reinterpret_cast<ULONG_PTR>(monitor);
    if (index == 0 || index > monitors.size()) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& m = monitors[index - 1];
    info->rcMonitor = m.rect;
    info->rcWork = m.work;
    info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = static_cast<MONITORINFOEXW*>(info);
        std::u16string name = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'0' + index % 10));
        std::fill(std::begin(ex->szDevice), std::end(ex->szDevice), u'\0');
        std::copy(name.begin(), name.end(), ex->szDevice);
    }
    return TRUE;
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    if (!rect) return nullptr;
    Guard guard(stateLock());
    return monitorFromRectLocked(*rect, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    Guard guard(stateLock());
    auto monitors = monitorsLocked();
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (contains(monitors[i].rect, point)) return monitorHandle(i);
    }
    RECT r{point.x, point.y, point.x + 1, point.y + 1};
    return monitorFromRectLocked(r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    Guard guard(stateLock());
    auto window = findWindowLocked(hwnd);
    if (!window) return flags == MONITOR_DEFAULTTONULL ? nullptr : monitorHandle(0);
    RECT r = windowRectOnScreenLocked(*window);
    if (window->style & WS_MINIMIZE) r = window->normalRect;
    if (r.right <= r.left) r.right = r.left + 1;
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    return monitorFromRectLocked(r, flags);
}

}  // extern "C"
