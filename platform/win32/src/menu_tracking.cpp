// TrackPopupMenu: the owner is told the menu opens, the display shows it, and a modal loop keeps
// the thread's messages (timers, sends, posts) flowing until the user chooses or dismisses.
#include "menu_loop.h"
#include "menu_store.h"
#include "window_state.h"

#include <win32/internal/last_error.h>

using namespace hv::win32;

namespace {

thread_local bool tMenuActive = false;
thread_local bool tEndMenu = false;

bool isUserInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

// The open menu takes the keyboard and the mouse: Escape or a click elsewhere closes it.
bool closesMenu(const MSG& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) return msg.wParam == VK_ESCAPE;
    return msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN ||
           msg.message == WM_NCLBUTTONDOWN || msg.message == WM_NCRBUTTONDOWN;
}

}  // namespace

namespace hv::win32::menus {

LoopResult runMenuLoop(PopupMenuSession& session, HWND owner) {
    LoopResult result;
    for (;;) {
        if (tEndMenu || !IsWindow(owner)) return result;
        if (auto choice = session.poll()) {
            result.choice = *choice;
            return result;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                result.quit = true;
                result.quitCode = static_cast<int>(msg.wParam);
                return result;
            }
            if (isUserInput(msg.message)) {
                if (closesMenu(msg)) {
                    result.closedBy = msg;
                    return result;
                }
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, session.pollIntervalMs(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

UINT acceptedChoice(HMENU menu, HWND owner, UINT id, bool notify) {
    if (!id) return 0;
    auto path = findCommand(menu, id);
    if (!path) return 0;
    if (notify) {
        for (auto [submenu, position] : path->submenus)
            SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(submenu),
                         MAKELPARAM(position, FALSE));
        path = findCommand(menu, id);
        if (!path) return 0;
    }
    auto holder = snapshot(path->menu);
    if (!holder || path->position >= holder->items.size()) return 0;
    const MenuItem& item = holder->items[path->position];
    return item.isCommand() && !(item.state & (MF_GRAYED | MF_DISABLED)) ? id : 0;
}

bool enterMenuMode() {
    if (tMenuActive) {
        setLastErrorInternal(ERROR_POPUP_ALREADY_ACTIVE);
        return false;
    }
    tMenuActive = true;
    tEndMenu = false;
    return true;
}

void leaveMenuMode() {
    tMenuActive = false;
}

bool menuEndRequested() {
    return tEndMenu;
}

}  // namespace hv::win32::menus

namespace {

using namespace hv::win32::menus;

bool validTrackArguments(HMENU menu, HWND owner) {
    if (!IsMenu(menu)) return false;  // last error set
    DWORD ownerThread = GetWindowThreadProcessId(owner, nullptr);
    if (!ownerThread || ownerThread != GetCurrentThreadId()) {
        setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

UINT trackMenu(HMENU menu, UINT flags, POINT at, HWND owner) {
    const bool notify = !(flags & TPM_NONOTIFY);
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    if (notify) {
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
    }
    LoopResult loop;
    {
        auto session = user::openPopupMenuOnDisplay(PopupMenuRequest{menu, owner, at, flags});
        loop = runMenuLoop(*session, owner);
    }
    const UINT choice = loop.quit ? 0 : acceptedChoice(menu, owner, loop.choice, notify);
    if (IsWindow(owner)) {
        if (notify) SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    }
    leaveMenuMode();
    if (loop.quit) PostQuitMessage(loop.quitCode);  // the loop the menu interrupted must see it
    return choice;
}

}  // namespace

extern "C" {

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    if (!validTrackArguments(menu, owner) || !enterMenuMode()) return FALSE;
    const UINT choice = trackMenu(menu, flags, POINT{x, y}, owner);
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(choice);
    if (choice && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(choice, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
    if (!tMenuActive) return FALSE;
    tEndMenu = true;
    return TRUE;
}

}  // extern "C"
