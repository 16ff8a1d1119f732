// CreateWindowExW and the messages a new window receives, in Windows' order:
// WM_GETMINMAXINFO (sizable or overlapped windows), WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
// WM_SIZE, WM_MOVE, then WM_PARENTNOTIFY to the parent and the show sequence for WS_VISIBLE.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <algorithm>

namespace hv::win32::user {
namespace {

// Where CW_USEDEFAULT cascades top-level windows, and how much of the work area they take.
constexpr int kCascadeStep = 26;
constexpr int kCascadePositions = 8;
constexpr int kDefaultSizeNumerator = 3;
constexpr int kDefaultSizeDenominator = 4;

bool isOverlapped(DWORD style) {
    return !(style & (WS_POPUP | WS_CHILD));
}

// Where CW_USEDEFAULT puts the next top-level window: cascaded down the primary work area.
POINT nextCascadePosition(const RECT& work) {
    static int step = 0;
    int n = step++ % kCascadePositions;
    return POINT{work.left + kCascadeStep * n, work.top + kCascadeStep * n};
}

// What the parent argument makes of the new window: a child, an owned window or a message-only one.
struct Parentage {
    std::shared_ptr<Window> parent;
    HWND owner = nullptr;
    bool messageOnly = false;
};

struct Frame {
    int x;
    int y;
    int width;
    int height;
};

// False, with the last error set, when the parent or owner named does not exist.
bool resolveParentageLocked(HWND parentHwnd, DWORD& style, Parentage& out) {
    if (parentHwnd == HWND_MESSAGE) {
        out.messageOnly = true;
        style &= ~WS_CHILD;
    } else if (style & WS_CHILD) {
        if (!parentHwnd) {
            setLastErrorInternal(ERROR_TLW_WITH_WSCHILD);
            return false;
        }
        out.parent = windowOrError(parentHwnd);
        if (!out.parent) return false;
        out.messageOnly = out.parent->messageOnly;
    } else if (parentHwnd && parentHwnd != desktopHwnd()) {
        auto ownerWindow = windowOrError(parentHwnd);
        if (!ownerWindow) return false;
        out.owner = topLevelOfLocked(*ownerWindow)->hwnd;
    }
    return true;
}

void applyStyles(bool messageOnly, DWORD& style, DWORD& exStyle) {
    // Overlapped top-level windows always have a caption and clip their siblings.
    if (!messageOnly && isOverlapped(style)) style |= WS_CAPTION | WS_CLIPSIBLINGS;
    if ((style & (WS_DLGFRAME | WS_THICKFRAME)) || (exStyle & WS_EX_DLGMODALFRAME))
        exStyle |= WS_EX_WINDOWEDGE;
    // Visibility and the minimised or maximised state come with the show sequence at the end.
    style &= ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
}

// CW_USEDEFAULT cascades an overlapped top-level window over part of the work area; elsewhere it is 0.
Frame placeLocked(const Parentage& parentage, DWORD style, Frame frame) {
    if (!parentage.parent && !parentage.messageOnly) {
        RECT work = primaryWorkAreaLocked();
        if (isOverlapped(style)) {
            if (frame.x == CW_USEDEFAULT) {
                POINT p = nextCascadePosition(work);
                frame.x = p.x;
                frame.y = p.y;
            }
            if (frame.width == CW_USEDEFAULT) {
                frame.width = (work.right - work.left) * kDefaultSizeNumerator / kDefaultSizeDenominator;
                frame.height = (work.bottom - work.top) * kDefaultSizeNumerator / kDefaultSizeDenominator;
            }
        }
    }
    if (frame.x == CW_USEDEFAULT) frame.x = frame.y = 0;
    if (frame.width == CW_USEDEFAULT) frame.width = frame.height = 0;
    frame.width = std::max(frame.width, 0);
    frame.height = std::max(frame.height, 0);
    return frame;
}

void setRectsLocked(Window& window, const Frame& frame) {
    window.rect = RECT{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
    window.client = window.rect;
    window.normalRect = window.rect;
}

void fillRecordLocked(Window& window, const std::shared_ptr<WindowClass>& cls,
                      const std::shared_ptr<ThreadQueue>& queue, DWORD style, DWORD exStyle,
                      HINSTANCE instance, HMENU menu, const Parentage& parentage, const Frame& frame) {
    window.hwnd = makeHwnd(nextWindowSerial());
    window.cls = cls;
    window.queue = queue;
    window.tid = queue->tid;
    window.style = style;
    window.exStyle = exStyle;
    window.proc = cls->proc;
    window.instance = instance;
    window.id = reinterpret_cast<LONG_PTR>(menu);
    window.extra.assign(static_cast<size_t>(cls->wndExtraBytes), 0);
    window.parent = parentage.parent.get();
    window.owner = parentage.owner;
    window.messageOnly = parentage.messageOnly;
    setRectsLocked(window, frame);
    if (!parentage.messageOnly) window.surface = std::make_shared<Surface>();
}

void insertWindowLocked(const std::shared_ptr<Window>& window, const Parentage& parentage) {
    registerWindowLocked(window);
    ++window->cls->windowCount;
    if (parentage.parent) {
        parentage.parent->children.push_back(window);  // a new child goes to the bottom of its siblings
    } else if (parentage.messageOnly) {
        messageOnlyWindowsLocked().push_back(window);
    } else {
        window->zStamp = nextZStamp();
        placeTopLevelLocked(window, HWND_TOP);
    }
}

// Sizable and overlapped windows are held to the tracking sizes their WM_GETMINMAXINFO gives.
Frame applyTrackingSizes(const std::shared_ptr<Window>& window, DWORD style, Frame frame) {
    if (!(style & WS_THICKFRAME) && !isOverlapped(style)) return frame;
    MINMAXINFO info = queryMinMaxInfo(window);
    frame.width = std::clamp<int>(frame.width, std::min<int>(info.ptMinTrackSize.x, info.ptMaxTrackSize.x),
                                  info.ptMaxTrackSize.x);
    frame.height = std::clamp<int>(frame.height, std::min<int>(info.ptMinTrackSize.y, info.ptMaxTrackSize.y),
                                   info.ptMaxTrackSize.y);
    Guard guard(stateLock());
    setRectsLocked(*window, frame);
    return frame;
}

// False when the window refused WM_NCCREATE; it has then had its WM_NCDESTROY and is gone.
bool sendNcCreate(const std::shared_ptr<Window>& window, CREATESTRUCTW& cs) {
    if (callWindow(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return true;
    // A refused WM_NCCREATE still ends with WM_NCDESTROY.
    bool alive;
    {
        Guard guard(stateLock());
        alive = window->isAlive() && !window->destroySent;
        if (alive) window->destroySent = true;
    }
    if (alive) callWindow(window, WM_NCDESTROY, 0, 0);
    finishDestroyedWindow(window);
    return false;
}

// False when the window was destroyed while it answered.
bool sendNcCalcSize(const std::shared_ptr<Window>& window) {
    RECT clientRect;
    {
        Guard guard(stateLock());
        if (!window->isAlive()) return false;
        clientRect = window->rect;
    }
    callWindow(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&clientRect));
    Guard guard(stateLock());
    if (!window->isAlive()) return false;
    window->client = clientRect;
    if (window->surface) {
        window->surface->resize(clientRect.right - clientRect.left, clientRect.bottom - clientRect.top);
    }
    return true;
}

// False when WM_CREATE failed (the window is destroyed) or the window destroyed itself meanwhile;
// else the window is alive and `clientRect` is its client area.
bool sendCreate(const std::shared_ptr<Window>& window, CREATESTRUCTW& cs, RECT& clientRect) {
    if (callWindow(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        Guard guard(stateLock());
        if (!window->destroySent) {
            guard.unlock();
            DestroyWindow(window->hwnd);
        }
        return false;
    }
    Guard guard(stateLock());
    if (!window->isAlive() || window->destroySent) return false;
    window->life = Window::Life::Alive;
    clientRect = window->client;
    return true;
}

void sendSizeAndMove(const std::shared_ptr<Window>& window, const RECT& clientRect) {
    callWindow(window, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(clientRect.right - clientRect.left, clientRect.bottom - clientRect.top));
    callWindow(window, WM_MOVE, 0, MAKELPARAM(clientRect.left, clientRect.top));
}

// The creation messages in Windows' order; false when the window did not survive them.
bool sendCreationMessages(const std::shared_ptr<Window>& window, CREATESTRUCTW& cs) {
    RECT clientRect;
    if (!sendNcCreate(window, cs) || !sendNcCalcSize(window) || !sendCreate(window, cs, clientRect))
        return false;
    sendSizeAndMove(window, clientRect);
    return true;
}

// False when the window was destroyed while its parent was told.
bool notifyParent(const std::shared_ptr<Window>& window, HWND parentHwnd, DWORD style, DWORD exStyle) {
    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
        bool ok;
        sendToLocalWindow(parentHwnd, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(window->id)),
                          reinterpret_cast<LPARAM>(window->hwnd), INFINITE, &ok);
    }
    Guard guard(stateLock());
    return window->isAlive() && !window->destroySent;
}

void showAsRequested(HWND hwnd, DWORD requestedStyle, DWORD style) {
    if (!(requestedStyle & WS_VISIBLE)) return;
    int command = SW_SHOW;
    if (requestedStyle & WS_MINIMIZE)
        command = SW_SHOWMINIMIZED;
    else if (requestedStyle & WS_MAXIMIZE)
        command = SW_SHOWMAXIMIZED;
    if (style & WS_CHILD) command = SW_SHOWNA;
    showWindowOnOwner(hwnd, command);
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
    Frame frame{x, y, width, height};
    {
        Guard guard(stateLock());
        auto cls = findClassLocked(className, instance);
        if (!cls) {
            setLastErrorInternal(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Parentage parentage;
        if (!resolveParentageLocked(parentHwnd, style, parentage)) return nullptr;
        applyStyles(parentage.messageOnly, style, exStyle);
        frame = placeLocked(parentage, style, frame);
        fillRecordLocked(*window, cls, queue, style, exStyle, instance, menu, parentage, frame);
        insertWindowLocked(window, parentage);
    }
    const HWND hwnd = window->hwnd;
    if (!window->parent) ensureWindowServer();
    frame = applyTrackingSizes(window, style, frame);

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parentHwnd;
    cs.cx = frame.width;
    cs.cy = frame.height;
    cs.x = frame.x;
    cs.y = frame.y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (!sendCreationMessages(window, cs) || !notifyParent(window, parentHwnd, style, exStyle))
        return nullptr;

    showAsRequested(hwnd, requestedStyle, style);
    notifyWindowChanged(hwnd);
    Guard guard(stateLock());
    return window->isAlive() ? hwnd : nullptr;
}
