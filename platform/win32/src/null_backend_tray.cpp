// Mouse input on the null display's notification-area icons, delivered as the shell delivers it.
#include <win32/internal/null_display_tray.h>
#include <win32/winuser.h>

#include <algorithm>

namespace hv::win32::nulldisplay {
namespace {

struct ButtonMessages {
    UINT down, up, doubleClick;
};

bool messagesOf(int button, ButtonMessages* out) {
    switch (button) {
        case VK_LBUTTON:
            *out = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
            return true;
        case VK_RBUTTON:
            *out = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
            return true;
        case VK_MBUTTON:
            *out = {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
            return true;
        default:
            return false;
    }
}

}  // namespace

bool sendTrayMouse(HWND hwnd, UINT id, UINT mouseMessage) {
    auto icons = trayIcons();
    auto it = std::find_if(icons.begin(), icons.end(),
                           [&](const TrayIcon& i) { return i.hwnd == hwnd && i.id == id; });
    if (it == icons.end() || !it->callbackMessage) return false;
    return PostMessageW(hwnd, it->callbackMessage, id, static_cast<LPARAM>(mouseMessage));
}

bool clickTrayIcon(HWND hwnd, UINT id, int button) {
    ButtonMessages m;
    return messagesOf(button, &m) && sendTrayMouse(hwnd, id, m.down) && sendTrayMouse(hwnd, id, m.up);
}

bool doubleClickTrayIcon(HWND hwnd, UINT id, int button) {
    ButtonMessages m;
    return messagesOf(button, &m) && clickTrayIcon(hwnd, id, button) &&
           sendTrayMouse(hwnd, id, m.doubleClick) && sendTrayMouse(hwnd, id, m.up);
}

}  // namespace hv::win32::nulldisplay
