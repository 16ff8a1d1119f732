// The notification-area icons of the process, as Shell_NotifyIconW keeps them for the display
// backend that shows them (and for tests).
#pragma once

#include <win32/wintypes.h>

#include <string>
#include <vector>

namespace hv::win32 {

struct TrayIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;  // 0: the icon reports no mouse input
    HICON icon = nullptr;
    std::u16string tip;
    bool hidden = false;
};

// The icons in the order they were added.
std::vector<TrayIcon> trayIcons();

}  // namespace hv::win32
