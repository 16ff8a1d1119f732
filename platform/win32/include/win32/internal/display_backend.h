// What the window machinery needs of a display: the monitors of the virtual screen, and a word
// whenever a window changed in a way a screen would show. The null backend (no display at all)
// serves unless another backend is installed.
#pragma once

#include <win32/internal/popup_menu.h>
#include <win32/internal/tray_icons.h>
#include <win32/wintypes.h>

#include <memory>
#include <vector>

namespace hv::win32 {

struct DisplayMonitor {
    RECT rect;  // in virtual-screen coordinates; the first monitor is the primary one at (0, 0)
    RECT work;  // the part not covered by a taskbar
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Called with the window lock held: must not call back into the window functions.
    virtual std::vector<DisplayMonitor> monitors() = 0;
    // A window was created, moved, resized, shown, hidden or retitled; read its state with the
    // Win32 calls. Called without the window lock, on the thread that made the change.
    virtual void windowChanged(HWND hwnd) { (void)hwnd; }
    virtual void windowDestroyed(HWND hwnd) { (void)hwnd; }
    // Shows a popup menu; the session ends when the loop drops it. Called without any lock.
    virtual std::unique_ptr<PopupMenuSession> openPopupMenu(const PopupMenuRequest& request) = 0;
    // The notification-area icons changed; the list is the whole new set. Called without any lock.
    virtual void trayIconsChanged(const std::vector<TrayIcon>& icons) { (void)icons; }
};

DisplayBackend& displayBackend();
// Installs a backend for the process; null goes back to the null backend.
void setDisplayBackend(std::shared_ptr<DisplayBackend> backend);

}  // namespace hv::win32
