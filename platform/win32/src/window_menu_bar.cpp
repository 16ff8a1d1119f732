// The window side of a menu bar: a top-level window keeps its menu handle (where a child keeps
// its control id) and its non-client area grows by the bar, so the client area shrinks by it.
// The menu's own data belongs to the menu functions; here it is an opaque handle.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

HMENU GetMenu(HWND hwnd) {
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window || (window->style & WS_CHILD)) return nullptr;
    return reinterpret_cast<HMENU>(window->id);
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    {
        Guard guard(stateLock());
        auto window = windowOrError(hwnd);
        if (!window) return FALSE;
        if ((window->style & WS_CHILD) || window->messageOnly) {
            setLastErrorInternal(ERROR_CHILD_WINDOW_MENU);
            return FALSE;
        }
        window->id = reinterpret_cast<LONG_PTR>(menu);
    }
    // The frame is computed again: WM_NCCALCSIZE takes the bar's height off the client area.
    return SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL DrawMenuBar(HWND hwnd) {
    {
        Guard guard(stateLock());
        auto window = windowOrError(hwnd);
        if (!window) return FALSE;
        if (window->style & WS_CHILD) return FALSE;
    }
    notifyWindowChanged(hwnd);  // the display draws the bar again
    return TRUE;
}

}  // extern "C"
