// The modal loop behind an open menu, shared by TrackPopupMenu and the menu bar: the display
// shows the menu while the thread's messages (timers, sends, posts) keep flowing.
#pragma once

#include <win32/internal/popup_menu.h>
#include <win32/winuser.h>

#include <optional>

namespace hv::win32::menus {

struct LoopResult {
    UINT choice = 0;
    bool quit = false;
    int quitCode = 0;
    std::optional<MSG> closedBy;  // the key or click of this thread's input that closed the menu
};
LoopResult runMenuLoop(PopupMenuSession& session, HWND owner);

// The id when it names an enabled command item below the menu, else 0; with notify the owner
// first hears of the submenus on the way to it, which may still change it.
UINT acceptedChoice(HMENU menu, HWND owner, UINT id, bool notify);

// One menu at a time per thread: false (with ERROR_POPUP_ALREADY_ACTIVE) when one is open.
bool enterMenuMode();
void leaveMenuMode();
// EndMenu was called since the menu opened.
bool menuEndRequested();

}  // namespace hv::win32::menus
