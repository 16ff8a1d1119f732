// A popup menu shown by TrackPopupMenu, as the display backend sees it: the backend shows the
// menu and reports the user's choice while the menu loop keeps the thread's messages flowing.
#pragma once

#include <win32/winuser.h>

#include <optional>

namespace hv::win32 {

struct PopupMenuRequest {
    HMENU menu = nullptr;
    HWND owner = nullptr;
    POINT at{};                 // screen point the menu opens at
    UINT flags = 0;             // TPM_*
    bool fromMenuBar = false;   // opened from a window's menu bar: Left and Right move along the bar
    bool fromKeyboard = false;  // opened with a key: its first item is selected
};

class PopupMenuSession {
public:
    virtual ~PopupMenuSession() = default;
    // Asked each time the menu loop wakes: nothing while the menu stays open, 0 when the user
    // dismissed it, else the command id chosen. Runs on the menu's thread without any lock held.
    virtual std::optional<UINT> poll() = 0;
    // The longest the loop may sleep before asking again when no message arrives.
    virtual DWORD pollIntervalMs() const { return 10; }
    // Why a menu of the menu bar was dismissed: -1 or 1 for Left or Right (the neighbour's menu
    // opens), and the screen point of a click outside it (a click on another bar item opens that).
    virtual int neighbourStep() const { return 0; }
    virtual std::optional<POINT> dismissingClick() const { return std::nullopt; }
};

}  // namespace hv::win32
