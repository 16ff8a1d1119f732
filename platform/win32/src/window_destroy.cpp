// DestroyWindow: the window is hidden, its parent told, its owned windows destroyed; then
// WM_DESTROY goes to the window and down to its children (parent first), and WM_NCDESTROY comes
// back up (children first). The handle stays valid until the window's own WM_NCDESTROY returns.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <algorithm>

namespace hv::win32::user {
namespace {

void finishOneLocked(const std::shared_ptr<Window>& window) {
    if (window->life == Window::Life::Dead) return;
    window->life = Window::Life::Dead;
    const HWND hwnd = window->hwnd;
    if (window->parent) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
        window->parent = nullptr;
    }
    unregisterWindowLocked(hwnd);
    if (window->cls) --window->cls->windowCount;
    ThreadQueue& queue = *window->queue;
    if (window->updatePending) {
        window->updatePending = false;
        --queue.paintWindows;
    }
    removeWindowTimersLocked(queue, hwnd);
    purgeWindowMessagesLocked(queue, hwnd);
    if (queue.active == hwnd) queue.active = nullptr;
    if (queue.focus == hwnd) queue.focus = nullptr;
    if (queue.capture == hwnd) queue.capture = nullptr;
    if (queue.trackLeave == hwnd) queue.trackLeave = nullptr;
    for (auto& other : topLevelWindowsLocked()) {
        if (other->owner == hwnd) other->owner = nullptr;
    }
    forgetWindowInputStateLocked(hwnd);
}

void sendTo(const std::shared_ptr<Window>& window, UINT message) {
    if (window->tid == currentThreadId()) {
        callWindow(window, message, 0, 0);
    } else {
        bool ok;
        sendToLocalWindow(window->hwnd, message, 0, 0, INFINITE, &ok);
    }
}

std::vector<std::shared_ptr<Window>> childrenOf(const std::shared_ptr<Window>& window) {
    Guard guard(stateLock());
    return window->children;
}

void sendDestroyTree(const std::shared_ptr<Window>& window) {
    {
        Guard guard(stateLock());
        if (window->destroySent || window->life == Window::Life::Dead) return;
        window->destroySent = true;
        window->life = Window::Life::Destroying;
    }
    sendTo(window, WM_DESTROY);
    for (auto& child : childrenOf(window)) sendDestroyTree(child);
}

void sendNcDestroyTree(const std::shared_ptr<Window>& window) {
    for (auto& child : childrenOf(window)) sendNcDestroyTree(child);
    sendTo(window, WM_NCDESTROY);
    finishDestroyedWindow(window);
}

}  // namespace

void discardWindowTreeLocked(const std::shared_ptr<Window>& window, std::vector<HWND>* gone) {
    auto children = window->children;
    for (auto& child : children) discardWindowTreeLocked(child, gone);
    if (window->life != Window::Life::Dead) {
        finishOneLocked(window);
        gone->push_back(window->hwnd);
    }
}

void finishDestroyedWindow(const std::shared_ptr<Window>& window) {
    std::vector<HWND> gone;
    {
        Guard guard(stateLock());
        discardWindowTreeLocked(window, &gone);
    }
    for (HWND hwnd : gone) notifyWindowDestroyed(hwnd);
}

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" BOOL DestroyWindow(HWND hwnd) {
    std::shared_ptr<Window> window;
    bool visible;
    bool notifyParent;
    HWND parentHwnd = nullptr;
    LONG_PTR id;
    {
        Guard guard(stateLock());
        window = windowOrError(hwnd);
        if (!window) return FALSE;
        if (window->tid != currentThreadId()) {
            setLastErrorInternal(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroySent || window->life == Window::Life::Destroying) return TRUE;
        window->life = Window::Life::Destroying;
        visible = window->style & WS_VISIBLE;
        notifyParent = window->parent && !(window->exStyle & WS_EX_NOPARENTNOTIFY);
        if (window->parent) parentHwnd = window->parent->hwnd;
        id = window->id;
    }
    if (visible) {
        setWindowPosOnOwner(hwnd, nullptr, 0, 0, 0, 0,
                            SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (notifyParent) {
        bool ok;
        sendToLocalWindow(parentHwnd, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(id)),
                          reinterpret_cast<LPARAM>(hwnd), INFINITE, &ok);
    }
    std::vector<HWND> owned;
    {
        Guard guard(stateLock());
        for (auto& other : topLevelWindowsLocked()) {
            if (other->owner == hwnd && other->tid == window->tid && !other->destroySent)
                owned.push_back(other->hwnd);
        }
    }
    for (HWND o : owned) DestroyWindow(o);
    releaseInputStateForDestroy(window);
    sendDestroyTree(window);
    sendNcDestroyTree(window);
    return TRUE;
}
