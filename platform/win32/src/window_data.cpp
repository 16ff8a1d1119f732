// What a window holds and how it hangs together: window data (Get/SetWindowLongPtrW, with
// subclassing through GWLP_WNDPROC), text, properties, parents, owners and siblings.
#include "window_extra_bytes.h"
#include "window_index.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <algorithm>
#include <cstring>

namespace hv::win32::user {
namespace {

// Builds the key a property is stored under. An atom (integer) name becomes "#" followed by a
// single character holding the atom's 16-bit value. A string name is kept as given.
std::u16string propKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(name)));
    }
    return std::u16string(name);
}

// The window's property of that name (names match without case), or the end of its list.
auto findProp(Window& window, LPCWSTR name) {
    // A linear search. Names compare without case, so "Data" and "DATA" refer to one property.
    const std::u16string key = propKey(name);
    return std::find_if(window.props.begin(), window.props.end(),
                        [&](const auto& prop) { return equalNoCase(prop.first, key); });
}

// Gives the list the window is linked into as a sibling: its parent's children, the message-only
// list, or the top-level list. It depends on the current parent and messageOnly fields, so it must
// be read before they change.
std::vector<std::shared_ptr<Window>>* siblingListLocked(const Window& window) {
    if (window.parent) return &window.parent->children;
    if (window.messageOnly) return &messageOnlyWindowsLocked();
    return &topLevelWindowsLocked();
}

// A depth-first walk where each child comes before its own descendants. For example, children A
// (with A1) and B give A, A1, B.
void descendantsLocked(const Window& window, std::vector<HWND>* out) {
    for (auto& child : window.children) {
        out->push_back(child->hwnd);
        descendantsLocked(*child, out);
    }
}

// The flag is set on the whole subtree, so a child moved under HWND_MESSAGE or a message-only
// parent is message-only together with its descendants.
void setMessageOnlyTreeLocked(Window& window, bool messageOnly) {
    window.messageOnly = messageOnly;
    for (auto& child : window.children) setMessageOnlyTreeLocked(*child, messageOnly);
}

// The lock is released around both sends so the window procedure can call back into this state.
// The window is looked up again after WM_STYLECHANGING because the handler may have destroyed it.
LONG_PTR setStyle(HWND hwnd, int index, LONG_PTR value) {
    DWORD old;
    {
        Guard guard(stateLock());
        auto window = windowOrError(hwnd);
        if (!window) return 0;
        old = index == GWL_STYLE ? window->style : window->exStyle;
    }
    // The WM_STYLECHANGING handler may edit styleNew, and the style stored is whatever value it
    // leaves there.
    STYLESTRUCT change{old, static_cast<DWORD>(value)};
    bool ok;
    sendToLocalWindow(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change),
                      INFINITE, &ok);
    {
        Guard guard(stateLock());
        auto window = windowOrError(hwnd);
        // If the window is gone after WM_STYLECHANGING, the result is 0 and WM_STYLECHANGED is
        // never sent.
        if (!window) return 0;
        (index == GWL_STYLE ? window->style : window->exStyle) = change.styleNew;
    }
    sendToLocalWindow(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change),
                      INFINITE, &ok);
    notifyWindowChanged(hwnd);
    // The old style is sign-extended through LONG, so a style with the top bit set (such as
    // WS_POPUP) comes back negative on 64-bit.
    return static_cast<LONG_PTR>(static_cast<LONG>(old));
}

// The width is the caller's: sizeof(LONG) for the Long calls and sizeof(LONG_PTR) for the LongPtr
// calls. It decides the extra-byte width and which indexes are allowed.
LONG_PTR getWindowData(HWND hwnd, int index, size_t width) {
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        if (!remote::queryWindow(hwnd, &info)) {
            setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // For another process's window, only the style and extended style can be read. Any other
        // index fails with access denied.
        if (index == GWL_STYLE) return static_cast<LONG>(info.style);
        if (index == GWL_EXSTYLE) return static_cast<LONG>(info.exStyle);
        setLastErrorInternal(ERROR_ACCESS_DENIED);
        return 0;
    }
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return 0;
    // A non-negative index is a byte offset into the window's extra bytes, which were sized from
    // the class's wndExtraBytes at creation.
    if (index >= 0) {
        return width == sizeof(LONG) ? readExtraBytes<LONG>(window->extra, index)
                                     : readExtraBytes<LONG_PTR>(window->extra, index);
    }
    switch (index) {
        case GWL_STYLE:
            // The cast through LONG sign-extends, the same as in setStyle's return.
            return static_cast<LONG>(window->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->exStyle);
        case GWLP_ID:
            return window->id;
        case GWLP_USERDATA:
            return window->userData;
        default:
            break;
    }
    // The window procedure, instance and parent can only be read through the pointer-width call.
    // GetWindowLongW with those indexes falls through to ERROR_INVALID_INDEX.
    if (width == sizeof(LONG_PTR)) {
        switch (index) {
            case GWLP_WNDPROC:
                return reinterpret_cast<LONG_PTR>(window->proc);
            case GWLP_HINSTANCE:
                return reinterpret_cast<LONG_PTR>(window->instance);
            case GWLP_HWNDPARENT:
                // A child reports its parent. Any other window reports its owner, which may be
                // null.
                return reinterpret_cast<LONG_PTR>(window->parent ? window->parent->hwnd : window->owner);
            default:
                break;
        }
    }
    setLastErrorInternal(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR setWindowData(HWND hwnd, int index, LONG_PTR value, size_t width) {
    if (isRemoteHwnd(hwnd)) {
        setLastErrorInternal(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Style changes go through setStyle so the window receives WM_STYLECHANGING and
    // WM_STYLECHANGED. Checking the handle first makes an invalid handle fail before any message
    // is sent.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        {
            Guard guard(stateLock());
            if (!windowOrError(hwnd)) return 0;
        }
        // A 32-bit call sign-extends the new value through LONG.
        return setStyle(hwnd, index, width == sizeof(LONG) ? static_cast<LONG>(value) : value);
    }
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return 0;
    if (index >= 0) {
        // Extra bytes are swapped at the caller's width, and the previous contents are returned.
        return width == sizeof(LONG)
                   ? exchangeExtraBytes<LONG>(window->extra, index, static_cast<LONG>(value))
                   : exchangeExtraBytes<LONG_PTR>(window->extra, index, value);
    }
    // On the 32-bit path both the stored value and the returned old value go through LONG. For
    // example, an id of 0x100000005 set by the pointer call is returned as 5 by SetWindowLongW.
    auto swap = [&](LONG_PTR& field) {
        LONG_PTR old = field;
        field = width == sizeof(LONG) ? static_cast<LONG>(value) : value;
        return width == sizeof(LONG) ? static_cast<LONG>(old) : old;
    };
    switch (index) {
        case GWLP_ID:
            return swap(window->id);
        case GWLP_USERDATA:
            return swap(window->userData);
        default:
            break;
    }
    if (width == sizeof(LONG_PTR)) {
        switch (index) {
            // Replacing the procedure subclasses the window: later messages reach the new
            // procedure. The returned old one is what CallWindowProcW takes to pass messages on.
            case GWLP_WNDPROC: {
                auto old = reinterpret_cast<LONG_PTR>(window->proc);
                window->proc = reinterpret_cast<WNDPROC>(value);
                return old;
            }
            case GWLP_HINSTANCE: {
                auto old = reinterpret_cast<LONG_PTR>(window->instance);
                window->instance = reinterpret_cast<HINSTANCE>(value);
                return old;
            }
            case GWLP_HWNDPARENT: {
                // For a top-level window this sets the owner.
                if (window->parent) break;
                auto old = reinterpret_cast<LONG_PTR>(window->owner);
                HWND owner = reinterpret_cast<HWND>(value);
                // The owner stored is the top-level window of the one named. A null or unknown
                // handle clears the owner. The previous owner handle is returned.
                auto ownerWindow = findWindowLocked(owner);
                window->owner = ownerWindow ? topLevelOfLocked(*ownerWindow)->hwnd : nullptr;
                return old;
            }
            default:
                break;
        }
    }
    setLastErrorInternal(ERROR_INVALID_INDEX);
    return 0;
}

}  // namespace
}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    // The desktop and message root handles always count as windows. Other-process handles are
    // checked by a query.
    if (hwnd == desktopHwnd() || hwnd == messageRootHwnd()) return TRUE;
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        return remote::queryWindow(hwnd, &info) ? TRUE : FALSE;
    }
    Guard guard(stateLock());
    return findWindowLocked(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        // For another process's window, only its own WS_VISIBLE bit is checked. Local windows go
        // through isVisibleLocked.
        return remote::queryWindow(hwnd, &info) && (info.style & WS_VISIBLE) ? TRUE : FALSE;
    }
    Guard guard(stateLock());
    auto window = findWindowLocked(hwnd);
    return window && isVisibleLocked(*window) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    // Only the window's own WS_DISABLED bit is checked, not its ancestors'.
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    // Runs on the window's own thread through runOnWindowThread. The result is whether the window
    // was disabled before the call.
    auto apply = [hwnd, enable]() -> LRESULT {
        bool wasDisabled;
        bool loseFocus = false;
        {
            Guard guard(stateLock());
            auto window = windowOrError(hwnd);
            if (!window) return 0;
            wasDisabled = window->style & WS_DISABLED;
            // When nothing changes, the earlier state is returned at once and WM_ENABLE is not
            // sent. For example, enabling an enabled window gives wasDisabled false and !enable
            // false, so it returns 0.
            if (wasDisabled == !enable) return wasDisabled;
            if (enable) {
                window->style &= ~static_cast<DWORD>(WS_DISABLED);
            } else {
                // A window being disabled first gives up any mode it is in (capture, a drag).
                guard.unlock();
                bool sent;
                // The lock is dropped while WM_CANCELMODE is handled, so the window may be
                // destroyed by the time it is taken again. That is why isAlive is checked next.
                sendToLocalWindow(hwnd, WM_CANCELMODE, 0, 0, INFINITE, &sent);
                guard.lock();
                if (!window->isAlive()) return wasDisabled;
                window->style |= WS_DISABLED;
                // If the thread's focus is the window or inside it, the focus is cleared, but only
                // after the lock is released.
                if (auto focus = findWindowLocked(window->queue->focus)) {
                    loseFocus = focus == window || isDescendantLocked(*window, *focus);
                }
            }
        }
        if (loseFocus) SetFocus(nullptr);
        bool ok;
        sendToLocalWindow(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0, INFINITE, &ok);
        return wasDisabled;
    };
    LRESULT result = 0;
    runOnWindowThread(hwnd, apply, INFINITE, &result);
    // TRUE means the window was disabled before this call, not that the call succeeded.
    return result ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    Guard guard(stateLock());
    auto p = findWindowLocked(parent);
    auto w = findWindowLocked(hwnd);
    // Only a window with WS_CHILD counts, so an owned popup is never a child of its owner here.
    return p && w && (w->style & WS_CHILD) && isDescendantLocked(*p, *w) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return nullptr;
    if (window->parent) return window->parent->hwnd;
    // A popup reports its owner. An overlapped top-level window reports null even when it has an
    // owner.
    if (window->style & WS_POPUP) return window->owner;
    return nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    std::vector<HWND> changed;
    HWND old;
    {
        Guard guard(stateLock());
        auto window = windowOrError(child);
        if (!window) return nullptr;
        std::shared_ptr<Window> parent;
        bool messageOnly = newParent == HWND_MESSAGE;
        if (newParent && !messageOnly && newParent != desktopHwnd()) {
            parent = windowOrError(newParent);
            if (!parent) return nullptr;
            // Making a window its own parent, or a child of its own descendant, would form a cycle
            // in the tree, so it is refused.
            if (parent == window || isDescendantLocked(*window, *parent)) {
                setLastErrorInternal(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            messageOnly = parent->messageOnly;
        }
        // When there was no parent, the previous parent is reported as the message root or the
        // desktop.
        old =
            window->parent ? window->parent->hwnd : (window->messageOnly ? messageRootHwnd() : desktopHwnd());
        auto* list = siblingListLocked(*window);
        // The window is unlinked before parent and messageOnly change, because siblingListLocked
        // picks the list from those two fields.
        list->erase(std::remove(list->begin(), list->end(), window), list->end());
        window->parent = parent.get();
        setMessageOnlyTreeLocked(*window, messageOnly);
        if (parent) {
            // A reparented child goes to the front of its new parent's children, where GW_CHILD
            // and GetTopWindow look first. A newly created child goes to the back instead.
            parent->children.insert(parent->children.begin(), window);
        } else if (messageOnly) {
            messageOnlyWindowsLocked().push_back(window);
        } else {
            // A window that becomes top-level loses its owner and is placed at the top.
            window->owner = nullptr;
            placeTopLevelLocked(window, HWND_TOP);
        }
        changed.push_back(child);
    }
    // ensureWindowServer is not called when the new parent is HWND_MESSAGE or a handle from
    // another process.
    if (!isRemoteHwnd(newParent) && newParent != HWND_MESSAGE) ensureWindowServer();
    for (HWND h : changed) notifyWindowChanged(h);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return nullptr;
    switch (flags) {
        case GA_PARENT:
            if (window->parent) return window->parent->hwnd;
            return window->messageOnly ? messageRootHwnd() : desktopHwnd();
        case GA_ROOT:
            return topLevelOfLocked(*window)->hwnd;
        case GA_ROOTOWNER: {
            Window* w = topLevelOfLocked(*window);
            // The walk is capped at 1000 steps so an owner cycle cannot loop forever. It stops
            // early at an owner that no longer exists.
            for (int guardSteps = 0; w->owner && guardSteps < 1000; ++guardSteps) {
                auto owner = findWindowLocked(w->owner);
                if (!owner) break;
                w = topLevelOfLocked(*owner);
            }
            return w->hwnd;
        }
        default:
            setLastErrorInternal(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT command) {
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return nullptr;
    auto* siblings = siblingListLocked(*window);
    // self is end() when the window is missing from its list, and the next and previous commands
    // then give null.
    auto self = std::find(siblings->begin(), siblings->end(), window);
    switch (command) {
        case GW_CHILD:
            return window->children.empty() ? nullptr : window->children.front()->hwnd;
        case GW_OWNER:
            return window->owner;
        case GW_HWNDFIRST:
            return siblings->empty() ? nullptr : siblings->front()->hwnd;
        case GW_HWNDLAST:
            return siblings->empty() ? nullptr : siblings->back()->hwnd;
        case GW_HWNDNEXT:
            if (self == siblings->end() || std::next(self) == siblings->end()) return nullptr;
            return (*std::next(self))->hwnd;
        case GW_HWNDPREV:
            if (self == siblings->end() || self == siblings->begin()) return nullptr;
            return (*std::prev(self))->hwnd;
        case GW_ENABLEDPOPUP:
            // This command always gives null.
            return nullptr;
        default:
            setLastErrorInternal(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    Guard guard(stateLock());
    // A null handle or the desktop gives the first window in the top-level list.
    if (!hwnd || hwnd == desktopHwnd()) {
        auto& list = topLevelWindowsLocked();
        return list.empty() ? nullptr : list.front()->hwnd;
    }
    auto window = windowOrError(hwnd);
    if (!window || window->children.empty()) return nullptr;
    return window->children.front()->hwnd;
}

HWND GetDesktopWindow() {
    return desktopHwnd();
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        if (!remote::queryWindow(hwnd, &info)) {
            setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (processId) *processId = info.processId;
        return info.threadId;
    }
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return 0;
    // A local window always belongs to the current process.
    if (processId) *processId = currentProcessId();
    return window->tid;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return getWindowData(hwnd, index, sizeof(LONG_PTR));
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR newValue) {
    return setWindowData(hwnd, index, newValue, sizeof(LONG_PTR));
}

LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(getWindowData(hwnd, index, sizeof(LONG)));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG newValue) {
    return static_cast<LONG>(setWindowData(hwnd, index, newValue, sizeof(LONG)));
}

LRESULT CallWindowProcW(WNDPROC prevProc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null previous procedure gives 0 without calling anything.
    if (!prevProc) return 0;
    return prevProc(hwnd, msg, wParam, lParam);
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
    if (isRemoteHwnd(hwnd)) {
        // Another process's title is read from the window itself; its procedure is not asked.
        remote::WindowInfo info;
        if (!remote::queryWindow(hwnd, &info)) {
            setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (!text || maxCount <= 0) return 0;
        // The title is cut to maxCount-1 characters plus a terminator. For example, a 10-character
        // title with maxCount 5 copies 4 characters and returns 4.
        int n = std::min<int>(static_cast<int>(info.text.size()), maxCount - 1);
        std::copy_n(info.text.begin(), n, text);
        text[n] = u'\0';
        return n;
    }
    if (!text || maxCount <= 0) return 0;
    // The buffer is terminated before the send, so it reads as empty if the procedure writes
    // nothing.
    text[0] = u'\0';
    bool ok;
    return static_cast<int>(sendToLocalWindow(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                              reinterpret_cast<LPARAM>(text), INFINITE, &ok));
}

int GetWindowTextLengthW(HWND hwnd) {
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        if (!remote::queryWindow(hwnd, &info)) {
            setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return static_cast<int>(info.text.size());
    }
    bool ok;
    return static_cast<int>(sendToLocalWindow(hwnd, WM_GETTEXTLENGTH, 0, 0, INFINITE, &ok));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (isRemoteHwnd(hwnd)) {
        setLastErrorInternal(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool ok;
    LRESULT result = sendToLocalWindow(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), INFINITE, &ok);
    // FALSE when the message could not be delivered or the procedure returned zero.
    return ok && result ? TRUE : FALSE;
}

int GetClassNameW(HWND hwnd, LPWSTR className, int maxCount) {
    std::u16string name;
    if (isRemoteHwnd(hwnd)) {
        remote::WindowInfo info;
        if (!remote::queryWindow(hwnd, &info)) {
            setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = info.className;
    } else {
        Guard guard(stateLock());
        auto window = windowOrError(hwnd);
        if (!window) return 0;
        name = window->cls->name;
    }
    // The buffer is checked after the handle, so an invalid handle reports its own error first.
    if (!className || maxCount <= 0) {
        setLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The name is cut to maxCount-1 characters and always terminated.
    int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
    std::copy_n(name.begin(), n, className);
    className[n] = u'\0';
    return n;
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    if (!name) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    auto prop = findProp(*window, name);
    // An existing property is updated in place and keeps the key spelling from its first SetPropW.
    if (prop != window->props.end())
        prop->second = data;
    else
        window->props.emplace_back(propKey(name), data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    Guard guard(stateLock());
    auto window = findWindowLocked(hwnd);
    if (!window) return nullptr;
    auto prop = findProp(*window, name);
    return prop != window->props.end() ? prop->second : nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    if (!name) return nullptr;
    Guard guard(stateLock());
    auto window = findWindowLocked(hwnd);
    if (!window) return nullptr;
    auto prop = findProp(*window, name);
    // A missing property gives null, the same as a property whose stored value is null.
    if (prop == window->props.end()) return nullptr;
    HANDLE value = prop->second;
    window->props.erase(prop);
    return value;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    // A null parent enumerates the top-level windows through EnumWindows instead.
    if (!parent) return EnumWindows(proc, param);
    if (!proc) return FALSE;
    std::vector<HWND> all;
    {
        Guard guard(stateLock());
        auto window = windowOrError(parent);
        if (!window) return FALSE;
        // The handles are collected under the lock and the callback runs without it, so callbacks
        // may create or destroy windows. Handles already destroyed are skipped.
        descendantsLocked(*window, &all);
    }
    for (HWND hwnd : all) {
        if (!IsWindow(hwnd)) continue;
        // A callback that stops the walk still leaves the result TRUE.
        if (!proc(hwnd, param)) break;
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) {
    if (!proc) return FALSE;
    std::vector<HWND> mine;
    {
        Guard guard(stateLock());
        // Only top-level windows of the thread are listed; their children are not.
        for (auto& w : topLevelWindowsLocked()) {
            if (w->tid == threadId) mine.push_back(w->hwnd);
        }
    }
    // FALSE both when the thread has no top-level windows and when a callback stops the walk.
    if (mine.empty()) return FALSE;
    for (HWND hwnd : mine) {
        if (!IsWindow(hwnd)) continue;
        if (!proc(hwnd, param)) return FALSE;
    }
    return TRUE;
}

}  // extern "C"
