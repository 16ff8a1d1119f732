// SetWindowPos, ShowWindow and the window placement: the messages go to the window's own thread
// (a call from another thread runs there, as Windows sends it there), in Windows' order:
// WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED (whose default sends
// WM_MOVE and WM_SIZE), then activation.
#include "window_index.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <time.h>
#include <algorithm>

namespace hv::win32::user {
namespace {

constexpr UINT kStateChanged = 0x8000;  // SWP_STATECHANGED: minimised, maximised or restored
constexpr int kMinimizedPosition = -32000;

bool sortKeyAbove(const std::shared_ptr<Window>& a, const std::shared_ptr<Window>& b) {
    bool aTop = a->exStyle & WS_EX_TOPMOST;
    bool bTop = b->exStyle & WS_EX_TOPMOST;
    if (aTop != bTop) return aTop;
    return a->zStamp > b->zStamp;
}

void sortTopLevelsLocked() {
    auto& list = topLevelWindowsLocked();
    std::stable_sort(list.begin(), list.end(), sortKeyAbove);
}

void reorderChildLocked(const std::shared_ptr<Window>& window, HWND insertAfter) {
    auto& siblings = window->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    if (insertAfter == HWND_BOTTOM) {
        siblings.push_back(window);
        return;
    }
    auto after =
        std::find_if(siblings.begin(), siblings.end(), [&](auto& w) { return w->hwnd == insertAfter; });
    if (after == siblings.end()) {
        siblings.insert(siblings.begin(), window);  // HWND_TOP, HWND_TOPMOST, HWND_NOTOPMOST
    } else {
        siblings.insert(std::next(after), window);
    }
}

// The window to activate when the active one hides or minimises: its owner, else the topmost
// other visible, restored top-level window of the thread.
HWND nextActiveLocked(const Window& window) {
    if (auto owner = findWindowLocked(window.owner)) {
        if ((owner->style & WS_VISIBLE) && !(owner->style & WS_MINIMIZE) && owner->tid == window.tid)
            return owner->hwnd;
    }
    for (auto& other : topLevelWindowsLocked()) {
        if (other.get() == &window || other->tid != window.tid) continue;
        if ((other->style & WS_VISIBLE) && !(other->style & WS_MINIMIZE) &&
            !(other->exStyle & WS_EX_NOACTIVATE)) {
            return other->hwnd;
        }
    }
    return nullptr;
}

RECT workspaceOffsetLocked(const Window& window) {
    // Placement rectangles of top-level windows are in workspace coordinates (relative to the
    // work area), those of tool windows and children in screen or parent coordinates.
    if (!window.isTopLevel() || (window.exStyle & WS_EX_TOOLWINDOW)) return RECT{0, 0, 0, 0};
    RECT work = primaryWorkAreaLocked();
    return RECT{work.left, work.top, 0, 0};
}

// Whether a window of this process or another has the style bit now (false for no window).
bool windowHasStyle(HWND hwnd, DWORD bit) {
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        return remote::queryWindow(hwnd, &info) && (info.style & bit);
    }
    Guard guard(stateLock());
    auto window = findWindowLocked(hwnd);
    return window && (window->style & bit);
}

}  // namespace

HWND nextActiveWindowLocked(const Window& window) {
    return nextActiveLocked(window);
}

std::int64_t nextZStamp() {
    static std::int64_t last = 0;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    std::int64_t now = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    last = std::max(now, last + 1);
    return last;
}

void placeTopLevelLocked(const std::shared_ptr<Window>& window, HWND insertAfter) {
    auto& list = topLevelWindowsLocked();
    if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
    if (insertAfter == HWND_TOPMOST) {
        window->exStyle |= WS_EX_TOPMOST;
        window->zStamp = nextZStamp();
    } else if (insertAfter == HWND_NOTOPMOST) {
        window->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        window->zStamp = nextZStamp();
    } else if (insertAfter == HWND_TOP) {
        window->zStamp = nextZStamp();
    } else if (insertAfter == HWND_BOTTOM) {
        window->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        std::int64_t lowest = window->zStamp;
        for (auto& w : list) lowest = std::min(lowest, w->zStamp);
        window->zStamp = lowest - 1;
    } else {
        sortTopLevelsLocked();
        auto after = std::find_if(list.begin(), list.end(), [&](auto& w) { return w->hwnd == insertAfter; });
        if (after != list.end() && *after != window) {
            auto next = std::next(after);
            while (next != list.end() && *next == window) ++next;
            std::int64_t below = next == list.end() ? (*after)->zStamp - 2 : (*next)->zStamp;
            window->zStamp = below + ((*after)->zStamp - below) / 2;
            if (((*after)->exStyle & WS_EX_TOPMOST) != (window->exStyle & WS_EX_TOPMOST)) {
                window->exStyle = (window->exStyle & ~static_cast<DWORD>(WS_EX_TOPMOST)) |
                                  ((*after)->exStyle & WS_EX_TOPMOST);
            }
        }
    }
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        // Owned windows stay above their owner.
        sortTopLevelsLocked();
        std::vector<std::shared_ptr<Window>> owned;
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if ((*it)->owner == window->hwnd) owned.push_back(*it);
        }
        for (auto& o : owned) o->zStamp = nextZStamp();
    }
    sortTopLevelsLocked();
}

bool setWindowPosOnOwner(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    std::shared_ptr<Window> window;
    WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
    bool childActivates = false;
    {
        Guard guard(stateLock());
        window = windowOrError(hwnd);
        if (!window) return false;
        if (window->style & WS_VISIBLE) {
            pos.flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
        } else {
            pos.flags &= ~static_cast<UINT>(SWP_HIDEWINDOW);
        }
        if (pos.flags & SWP_NOMOVE) {
            pos.x = window->rect.left;
            pos.y = window->rect.top;
        }
        if (pos.flags & SWP_NOSIZE) {
            pos.cx = window->rect.right - window->rect.left;
            pos.cy = window->rect.bottom - window->rect.top;
        }
        // A child asked to come forward is told so (WM_CHILDACTIVATE); only top-level windows activate.
        childActivates = !(flags & SWP_NOACTIVATE) && (window->style & (WS_CHILD | WS_POPUP)) == WS_CHILD;
        if (!window->isTopLevel()) pos.flags |= SWP_NOACTIVATE;
        if (window->messageOnly) pos.flags |= SWP_NOZORDER;
    }
    if (!(pos.flags & SWP_NOSENDCHANGING))
        callWindow(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    pos.hwnd = hwnd;
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);

    const RECT newRect{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    RECT oldRect;
    RECT oldClient;
    bool iconic;
    {
        Guard guard(stateLock());
        if (!window->isAlive()) return false;
        oldRect = window->rect;
        oldClient = window->client;
        iconic = window->style & WS_MINIMIZE;
    }
    const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
    const bool sized = newRect.right - newRect.left != oldRect.right - oldRect.left ||
                       newRect.bottom - newRect.top != oldRect.bottom - oldRect.top;
    RECT newClient = oldClient;
    OffsetRect(&newClient, newRect.left - oldRect.left, newRect.top - oldRect.top);
    if (sized || (pos.flags & (SWP_FRAMECHANGED | kStateChanged))) {
        if (iconic) {
            newClient = RECT{newRect.left, newRect.top, newRect.left, newRect.top};
        } else {
            NCCALCSIZE_PARAMS params{};
            params.rgrc[0] = newRect;
            params.rgrc[1] = oldRect;
            params.rgrc[2] = oldClient;
            params.lppos = &pos;
            callWindow(window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
            newClient = params.rgrc[0];
        }
    }

    bool wasActive;
    bool topLevel;
    bool visibleNow;
    {
        Guard guard(stateLock());
        if (!window->isAlive()) return false;
        window->rect = newRect;
        window->client = newClient;
        const int oldW = oldClient.right - oldClient.left;
        const int oldH = oldClient.bottom - oldClient.top;
        const int newW = newClient.right - newClient.left;
        const int newH = newClient.bottom - newClient.top;
        const bool clientMoved = newClient.left != oldClient.left || newClient.top != oldClient.top;
        const bool clientSized = oldW != newW || oldH != newH;
        if (!(pos.flags & SWP_NOZORDER)) {
            if (window->parent) {
                reorderChildLocked(window, pos.hwndInsertAfter);
            } else {
                placeTopLevelLocked(window, pos.hwndInsertAfter);
            }
        }
        if (window->surface && clientSized) window->surface->resize(newW, newH);
        if (pos.flags & (SWP_SHOWWINDOW | SWP_FRAMECHANGED) || sized) window->ncPaintPending = true;
        if (pos.flags & SWP_SHOWWINDOW) {
            window->style |= WS_VISIBLE;
            invalidateLocked(*window, nullptr, true, true);
        } else if (pos.flags & SWP_HIDEWINDOW) {
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
            validateTreeLocked(*window);
        } else if (clientSized && !(pos.flags & SWP_NOREDRAW)) {
            UINT classStyle = window->cls ? window->cls->style : 0;
            bool whole =
                ((classStyle & CS_HREDRAW) && oldW != newW) || ((classStyle & CS_VREDRAW) && oldH != newH);
            if (whole) {
                invalidateLocked(*window, nullptr, true, true);
            } else {
                if (newW > oldW) {
                    RECT strip{oldW, 0, newW, newH};
                    invalidateLocked(*window, &strip, true, true);
                }
                if (newH > oldH) {
                    RECT strip{0, oldH, newW, newH};
                    invalidateLocked(*window, &strip, true, true);
                }
            }
        }
        if (!clientMoved) pos.flags |= SWP_NOCLIENTMOVE;
        if (!clientSized && !(pos.flags & kStateChanged)) pos.flags |= SWP_NOCLIENTSIZE;
        if (!moved) pos.flags |= SWP_NOMOVE;
        if (!sized) pos.flags |= SWP_NOSIZE;
        wasActive = window->queue->active == hwnd;
        topLevel = window->isTopLevel();
        visibleNow = window->style & WS_VISIBLE;
    }
    notifyWindowChanged(hwnd);
    callWindow(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (childActivates) callWindow(window, WM_CHILDACTIVATE, 0, 0);

    if (topLevel) {
        bool minimizedNow;
        {
            Guard guard(stateLock());
            minimizedNow = window->style & WS_MINIMIZE;
        }
        if (visibleNow && !(pos.flags & SWP_NOACTIVATE) && !minimizedNow) {
            activateOnOwner(hwnd, false);
        } else if (wasActive && (!visibleNow || minimizedNow)) {
            HWND next;
            {
                Guard guard(stateLock());
                next = nextActiveLocked(*window);
            }
            activateOnOwner(next, false);
        }
    }
    return true;
}

bool showWindowOnOwner(HWND hwnd, int command) {
    std::shared_ptr<Window> window;
    bool wasVisible;
    bool iconic;
    bool zoomed;
    bool topLevel;
    {
        Guard guard(stateLock());
        window = windowOrError(hwnd);
        if (!window) return false;
        wasVisible = window->style & WS_VISIBLE;
        iconic = window->style & WS_MINIMIZE;
        zoomed = window->style & WS_MAXIMIZE;
        topLevel = window->isTopLevel();
    }
    enum class State { Keep, Minimize, Maximize, Restore };
    State state = State::Keep;
    bool show = true;
    bool activate = false;
    switch (command) {
        case SW_HIDE:
            show = false;
            break;
        case SW_SHOWMINNOACTIVE:
        case SW_MINIMIZE:
        case SW_FORCEMINIMIZE:
            state = State::Minimize;
            break;
        case SW_SHOWMINIMIZED:
            state = State::Minimize;
            activate = true;
            break;
        case SW_SHOWMAXIMIZED:
            state = State::Maximize;
            activate = true;
            break;
        case SW_SHOWNA:
            break;
        case SW_SHOW:
            activate = true;
            break;
        case SW_SHOWNOACTIVATE:
            state = State::Restore;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            state = State::Restore;
            activate = true;
            break;
        default:
            setLastErrorInternal(ERROR_INVALID_PARAMETER);
            return false;
    }
    if (!topLevel) {
        state = State::Keep;  // children show and hide; their states are not kept here
        activate = false;
    }
    if (state == State::Minimize && iconic) state = State::Keep;
    if (state == State::Maximize && zoomed) state = State::Keep;
    if (state == State::Restore && !iconic && !zoomed) state = State::Keep;
    if (state == State::Restore && iconic) {
        Guard guard(stateLock());
        if (window->restoreMaximized) state = State::Maximize;
    }

    if (!show) {
        if (!wasVisible) return false;
        callWindow(window, WM_SHOWWINDOW, FALSE, 0);
        setWindowPosOnOwner(hwnd, nullptr, 0, 0, 0, 0,
                            SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    if (!wasVisible) callWindow(window, WM_SHOWWINDOW, TRUE, 0);

    UINT flags = (wasVisible ? 0 : SWP_SHOWWINDOW) | (activate ? 0 : SWP_NOACTIVATE | SWP_NOZORDER);
    if (state == State::Keep) {
        if (wasVisible && !activate) return true;
        setWindowPosOnOwner(hwnd, HWND_TOP, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
        return wasVisible;
    }

    RECT target{};
    if (state == State::Maximize) {
        MINMAXINFO info = queryMinMaxInfo(window);
        int cx = std::min(info.ptMaxSize.x, info.ptMaxTrackSize.x);
        int cy = std::min(info.ptMaxSize.y, info.ptMaxTrackSize.y);
        target = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + cx,
                      info.ptMaxPosition.y + cy};
    } else if (state == State::Restore) {
        if (iconic) callWindow(window, WM_QUERYOPEN, 0, 0);
    }
    {
        Guard guard(stateLock());
        if (!window->isAlive()) return wasVisible;
        const bool normalNow = !(window->style & (WS_MINIMIZE | WS_MAXIMIZE));
        if (normalNow) window->normalRect = window->rect;
        switch (state) {
            case State::Minimize: {
                window->restoreMaximized = window->style & WS_MAXIMIZE;
                window->style = (window->style & ~static_cast<DWORD>(WS_MAXIMIZE)) | WS_MINIMIZE;
                POINT size = minimizedSize();
                target = RECT{kMinimizedPosition, kMinimizedPosition, kMinimizedPosition + size.x,
                              kMinimizedPosition + size.y};
                break;
            }
            case State::Maximize:
                window->style = (window->style & ~static_cast<DWORD>(WS_MINIMIZE)) | WS_MAXIMIZE;
                window->maxPos = POINT{target.left, target.top};
                break;
            case State::Restore:
                window->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
                window->restoreMaximized = false;
                target = window->normalRect;
                break;
            case State::Keep:
                break;
        }
    }
    setWindowPosOnOwner(hwnd, HWND_TOP, target.left, target.top, target.right - target.left,
                        target.bottom - target.top, flags | SWP_FRAMECHANGED | kStateChanged);
    return wasVisible;
}

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    LRESULT result = 0;
    bool ran = runOnWindowThread(
        hwnd,
        [&] { return static_cast<LRESULT>(setWindowPosOnOwner(hwnd, insertAfter, x, y, cx, cy, flags)); },
        INFINITE, &result);
    return ran && result ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND hwnd, int command) {
    if (isRemoteHwnd(hwnd)) {
        bool wasVisible = false;
        remote::showWindow(hwnd, command, &wasVisible);
        return wasVisible ? TRUE : FALSE;
    }
    LRESULT result = 0;
    runOnWindowThread(
        hwnd, [&] { return static_cast<LRESULT>(showWindowOnOwner(hwnd, command)); }, INFINITE, &result);
    return result ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    return windowHasStyle(hwnd, WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    return windowHasStyle(hwnd, WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    if (!placement) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    const bool iconic = window->style & WS_MINIMIZE;
    const bool zoomed = window->style & WS_MAXIMIZE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = iconic && window->restoreMaximized ? WPF_RESTORETOMAXIMIZED : 0;
    placement->showCmd = iconic ? SW_SHOWMINIMIZED : zoomed ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = window->minPos;
    placement->ptMaxPosition = window->maxPos;
    RECT normal = (iconic || zoomed) ? window->normalRect : window->rect;
    RECT offset = workspaceOffsetLocked(*window);
    OffsetRect(&normal, -offset.left, -offset.top);
    placement->rcNormalPosition = normal;
    // The icon and maximised positions are in the same coordinates once they are known.
    for (POINT* p : {&placement->ptMinPosition, &placement->ptMaxPosition}) {
        if (p->x == -1 && p->y == -1) continue;
        p->x -= offset.left;
        p->y -= offset.top;
    }
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    if (!placement) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const WINDOWPLACEMENT wp = *placement;
    auto apply = [hwnd, wp]() -> LRESULT {
        bool normal;
        RECT rect = wp.rcNormalPosition;
        {
            Guard guard(stateLock());
            auto window = windowOrError(hwnd);
            if (!window) return FALSE;
            RECT offset = workspaceOffsetLocked(*window);
            OffsetRect(&rect, offset.left, offset.top);
            window->normalRect = rect;
            auto toScreen = [&](POINT p) {
                return p.x == -1 && p.y == -1 ? p : POINT{p.x + offset.left, p.y + offset.top};
            };
            if (wp.flags & WPF_SETMINPOSITION) window->minPos = toScreen(wp.ptMinPosition);
            window->maxPos = toScreen(wp.ptMaxPosition);
            if (window->style & WS_MINIMIZE) window->restoreMaximized = wp.flags & WPF_RESTORETOMAXIMIZED;
            normal = !(window->style & (WS_MINIMIZE | WS_MAXIMIZE));
        }
        // A restored window first takes its new normal place, so a minimise or maximise that
        // follows keeps that place as the one to return to.
        if (normal) {
            setWindowPosOnOwner(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        showWindowOnOwner(hwnd, static_cast<int>(wp.showCmd));
        return TRUE;
    };
    LRESULT result = 0;
    return runOnWindowThread(hwnd, apply, INFINITE, &result) && result ? TRUE : FALSE;
}

}  // extern "C"
