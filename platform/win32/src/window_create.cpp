// CreateWindowExW and the messages a new window receives, in Windows' order:
// WM_GETMINMAXINFO (sizable or overlapped windows), WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
// WM_SIZE, WM_MOVE, then WM_PARENTNOTIFY to the parent and the show sequence for WS_VISIBLE.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <algorithm>

namespace hv::win32::user {
namespace {

bool isOverlapped(DWORD style) {
    return !(style & (WS_POPUP | WS_CHILD));
}

// Where CW_USEDEFAULT puts the next top-level window: cascaded down the primary work area.
POINT nextCascadePosition(const RECT& work) {
    static int step = 0;
    int n = step++ % 8;
    return POINT{work.left + 26 * n, work.top + 26 * n};
}

}  // namespace

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                int y, int width, int height, HWND parentHwnd, HMENU menu, HINSTANCE instance,
                                LPVOID param) {
    auto queue = currentQueue();
    auto window = std::make_shared<Window>();
    const DWORD requestedStyle = style;
    {
        Guard guard(stateLock());
        auto cls = findClassLocked(className, instance);
        if (!cls) {
            setLastErrorInternal(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        std::shared_ptr<Window> parent;
        HWND owner = nullptr;
        bool messageOnly = false;
        if (parentHwnd == HWND_MESSAGE) {
            messageOnly = true;
            style &= ~WS_CHILD;
        } else if (style & WS_CHILD) {
            if (!parentHwnd) {
                setLastErrorInternal(ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            parent = windowOrError(parentHwnd);
            if (!parent) return nullptr;
            messageOnly = parent->messageOnly;
        } else if (parentHwnd && parentHwnd != desktopHwnd()) {
            auto ownerWindow = windowOrError(parentHwnd);
            if (!ownerWindow) return nullptr;
            owner = topLevelOfLocked(*ownerWindow)->hwnd;
        }

        // Overlapped top-level windows always have a caption and clip their siblings.
        if (!messageOnly && isOverlapped(style)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
        if ((style & (WS_DLGFRAME | WS_THICKFRAME)) || (exStyle & WS_EX_DLGMODALFRAME))
            exStyle |= WS_EX_WINDOWEDGE;
        // Visibility and the minimised or maximised state come with the show sequence at the end.
        style &= ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);

        if (!parent && !messageOnly) {
            RECT work = primaryWorkAreaLocked();
            if (isOverlapped(style)) {
                if (x == CW_USEDEFAULT) {
                    POINT p = nextCascadePosition(work);
                    x = p.x;
                    y = p.y;
                }
                if (width == CW_USEDEFAULT) {
                    width = (work.right - work.left) * 3 / 4;
                    height = (work.bottom - work.top) * 3 / 4;
                }
            }
        }
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        width = std::max(width, 0);
        height = std::max(height, 0);

        window->hwnd = makeHwnd(nextWindowSerial());
        window->cls = cls;
        window->queue = queue;
        window->tid = queue->tid;
        window->style = style;
        window->exStyle = exStyle;
        window->proc = cls->proc;
        window->instance = instance;
        window->id = reinterpret_cast<LONG_PTR>(menu);
        window->extra.assign(static_cast<size_t>(cls->wndExtraBytes), 0);
        window->parent = parent.get();
        window->owner = owner;
        window->messageOnly = messageOnly;
        window->rect = RECT{x, y, x + width, y + height};
        window->client = window->rect;
        window->normalRect = window->rect;
        if (!messageOnly) window->surface = std::make_shared<Surface>();

        registerWindowLocked(window);
        ++cls->windowCount;
        if (parent) {
            parent->children.push_back(window);  // a new child goes to the bottom of its siblings
        } else if (messageOnly) {
            messageOnlyWindowsLocked().push_back(window);
        } else {
            window->zStamp = nextZStamp();
            placeTopLevelLocked(window, HWND_TOP);
        }
    }
    const HWND hwnd = window->hwnd;
    if (!window->parent) ensureWindowServer();

    int cx = width;
    int cy = height;
    if ((style & WS_THICKFRAME) || isOverlapped(style)) {
        MINMAXINFO info = queryMinMaxInfo(window);
        cx = std::clamp<int>(cx, std::min<int>(info.ptMinTrackSize.x, info.ptMaxTrackSize.x),
                             info.ptMaxTrackSize.x);
        cy = std::clamp<int>(cy, std::min<int>(info.ptMinTrackSize.y, info.ptMaxTrackSize.y),
                             info.ptMaxTrackSize.y);
        Guard guard(stateLock());
        window->rect = RECT{x, y, x + cx, y + cy};
        window->client = window->rect;
        window->normalRect = window->rect;
    }

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parentHwnd;
    cs.cx = cx;
    cs.cy = cy;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;

    auto fail = [&]() -> HWND {
        Guard guard(stateLock());
        if (!window->destroySent) {
            guard.unlock();
            DestroyWindow(hwnd);
        }
        return nullptr;
    };

    if (!callWindow(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        // A refused WM_NCCREATE still ends with WM_NCDESTROY.
        bool alive;
        {
            Guard guard(stateLock());
            alive = window->isAlive() && !window->destroySent;
            if (alive) window->destroySent = true;
        }
        if (alive) callWindow(window, WM_NCDESTROY, 0, 0);
        finishDestroyedWindow(window);
        return nullptr;
    }

    RECT clientRect;
    {
        Guard guard(stateLock());
        if (!window->isAlive()) return nullptr;
        clientRect = window->rect;
    }
    callWindow(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&clientRect));
    {
        Guard guard(stateLock());
        if (!window->isAlive()) return nullptr;
        window->client = clientRect;
        if (window->surface) {
            window->surface->resize(clientRect.right - clientRect.left, clientRect.bottom - clientRect.top);
        }
    }

    if (callWindow(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail();
    {
        Guard guard(stateLock());
        if (!window->isAlive() || window->destroySent) return nullptr;
        window->life = Window::Life::Alive;
        clientRect = window->client;
    }

    callWindow(window, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(clientRect.right - clientRect.left, clientRect.bottom - clientRect.top));
    callWindow(window, WM_MOVE, 0, MAKELPARAM(clientRect.left, clientRect.top));

    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
        bool ok;
        sendToLocalWindow(parentHwnd, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(window->id)),
                          reinterpret_cast<LPARAM>(hwnd), INFINITE, &ok);
    }
    {
        Guard guard(stateLock());
        if (!window->isAlive() || window->destroySent) return nullptr;
    }

    if (requestedStyle & WS_VISIBLE) {
        int command = SW_SHOW;
        if (requestedStyle & WS_MINIMIZE)
            command = SW_SHOWMINIMIZED;
        else if (requestedStyle & WS_MAXIMIZE)
            command = SW_SHOWMAXIMIZED;
        if (style & WS_CHILD) command = SW_SHOWNA;
        showWindowOnOwner(hwnd, command);
    }
    notifyWindowChanged(hwnd);
    Guard guard(stateLock());
    return window->isAlive() ? hwnd : nullptr;
}
