// Shell_NotifyIconW: the process's notification-area icons, one per (window, id), kept here and
// shown by the display backend.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/shellapi.h>

#include <algorithm>
#include <cstddef>
#include <mutex>

namespace hv::win32 {
namespace {

struct TrayState {
    std::mutex lock;
    std::vector<TrayIcon> icons;
};

TrayState& tray() {
    static auto* state = new TrayState;
    return *state;
}

bool knownSize(DWORD size) {
    return size == sizeof(NOTIFYICONDATAW) || size == NOTIFYICONDATAW_V1_SIZE ||
           size == NOTIFYICONDATAW_V2_SIZE || size == NOTIFYICONDATAW_V3_SIZE;
}

// The tip field holds 64 characters in the first version of the record, 128 since; a tip that
// fills it without a terminating zero is cut so that one fits.
std::u16string tipOf(const NOTIFYICONDATAW& data) {
    const size_t capacity = data.cbSize == NOTIFYICONDATAW_V1_SIZE ? 64 : 128;
    const WCHAR* end = std::find(data.szTip, data.szTip + capacity - 1, WCHAR{0});
    return std::u16string(data.szTip, end);
}

void apply(TrayIcon& icon, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) icon.tip = tipOf(data);
    if ((data.uFlags & NIF_STATE) && data.cbSize > offsetof(NOTIFYICONDATAW, dwStateMask) &&
        (data.dwStateMask & NIS_HIDDEN))
        icon.hidden = data.dwState & NIS_HIDDEN;
}

bool change(DWORD message, const NOTIFYICONDATAW& data) {
    std::lock_guard guard(tray().lock);
    auto& icons = tray().icons;
    auto it = std::find_if(icons.begin(), icons.end(),
                           [&](const TrayIcon& i) { return i.hwnd == data.hWnd && i.id == data.uID; });
    switch (message) {
        case NIM_ADD:
            if (it != icons.end() || !IsWindow(data.hWnd)) return false;
            icons.emplace_back();
            icons.back().hwnd = data.hWnd;
            icons.back().id = data.uID;
            apply(icons.back(), data);
            return true;
        case NIM_MODIFY:
            if (it == icons.end()) return false;
            apply(*it, data);
            return true;
        case NIM_DELETE:
            if (it == icons.end()) return false;
            icons.erase(it);
            return true;
        case NIM_SETFOCUS:
        case NIM_SETVERSION:
            return it != icons.end();
        default:
            return false;
    }
}

}  // namespace

std::vector<TrayIcon> trayIcons() {
    std::lock_guard guard(tray().lock);
    return tray().icons;
}

}  // namespace hv::win32

extern "C" BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    using namespace hv::win32;
    if (!data || !knownSize(data->cbSize)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!change(message, *data)) return FALSE;
    if (message <= NIM_DELETE) user::notifyTrayIconsChanged(trayIcons());
    return TRUE;
}

namespace hv::win32::nulldisplay {

void resetTrayForTests() {
    {
        std::lock_guard guard(tray().lock);
        tray().icons.clear();
    }
    user::notifyTrayIconsChanged({});
}

}  // namespace hv::win32::nulldisplay
