// The notification area of the null display: tests read the icons and click them.
#pragma once

#include <win32/internal/tray_icons.h>

namespace hv::win32::nulldisplay {

// Posts the icon's callback message as the shell does (wParam the icon id, lParam the mouse
// message): a click is the button's down and up messages; a double click adds the double-click
// message and a second up. False when there is no such icon or it asked for no messages.
bool sendTrayMouse(HWND hwnd, UINT id, UINT mouseMessage);
bool clickTrayIcon(HWND hwnd, UINT id, int button);
bool doubleClickTrayIcon(HWND hwnd, UINT id, int button);
// Forgets every icon.
void resetTrayForTests();

}  // namespace hv::win32::nulldisplay
