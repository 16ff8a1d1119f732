// What the window machinery needs of a display: the monitors of the virtual screen, and a word
// whenever a window changed in a way a screen would show. The null backend (no display at all)
// serves unless another backend is installed.
#pragma once

#include <win32/internal/popup_menu.h>
#include <win32/internal/tray_icons.h>
#include <win32/wintypes.h>

#include <memory>
#include <string>
#include <string_view>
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
    // Input state the screen follows. All are called without any lock. A window took or dropped
    // the mouse capture (null: released); the pointer was moved by the program; the cursor shape
    // changed (null or hidden: no cursor); a window became the foreground window.
    virtual void captureChanged(HWND hwnd) { (void)hwnd; }
    virtual void pointerWarped(POINT screen) { (void)screen; }
    virtual void cursorChanged(HCURSOR cursor, bool shown) { (void)cursor, (void)shown; }
    virtual void foregroundChanged(HWND hwnd) { (void)hwnd; }
    // Asks the user with a message box of the display's own (buttons are IDOK...; the default
    // one is focused first); 0 when the display cannot ask. Called without any lock.
    virtual int showMessageBox(const std::u16string& text, const std::u16string& caption, HWND owner,
                               const std::vector<int>& buttons, int defaultButton) {
        (void)text, (void)caption, (void)owner, (void)buttons, (void)defaultButton;
        return 0;
    }
    // The notification-area icons changed; the list is the whole new set. Called without any lock.
    virtual void trayIconsChanged(const std::vector<TrayIcon>& icons) { (void)icons; }
    // How wide the display draws a menu label, so the menu bar is hit where it is drawn. A display
    // without a font counts 7 pixels a character. Called without any lock.
    virtual int menuTextWidth(std::u16string_view text) { return static_cast<int>(text.size()) * 7; }
};

DisplayBackend& displayBackend();
// Why the process has no screen although it did not name the null display (HV_DISPLAY=null):
// "DISPLAY is not set" or "cannot open display \":5\"". Empty when it has a screen or named the
// null display. A program that is nothing without a window says so and ends.
std::string missingDisplay();
// Installs a backend for the process; null goes back to the null backend.
void setDisplayBackend(std::shared_ptr<DisplayBackend> backend);

}  // namespace hv::win32
