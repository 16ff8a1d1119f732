// The table of the process's menus behind the menu calls. One lock guards it; nothing calls a
// window or the backend while holding it.
#pragma once

#include <win32/internal/menus.h>

#include <mutex>
#include <optional>

namespace hv::win32::menus {

std::mutex& menuLock();
using MenuGuard = std::lock_guard<std::mutex>;

HMENU createLocked(bool popup);
// The menu, or null with last error ERROR_INVALID_MENU_HANDLE.
Menu* findLocked(HMENU menu);
// Destroys the menu and the submenus its items hold.
void destroyLocked(HMENU menu);
// True when inner is outer or a submenu reachable from it (inserting outer into inner would loop).
bool reachableLocked(HMENU outer, HMENU inner);

// One item: by position in the menu itself, or by command anywhere below it.
struct ItemRef {
    Menu* menu;
    HMENU handle;
    size_t index;
    MenuItem& item() const { return menu->items[index]; }
};
std::optional<ItemRef> itemLocked(HMENU menu, UINT item, bool byPosition);

}  // namespace hv::win32::menus
