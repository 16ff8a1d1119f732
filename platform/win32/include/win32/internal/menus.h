// The menus of the process as data: what a menu holds, for the code that lays out and draws menu
// bars and popup menus, and for the menu calls themselves.
#pragma once

#include <win32/winuser.h>

#include <optional>
#include <string>
#include <vector>

namespace hv::win32::menus {

struct MenuItem {
    UINT type = MFT_STRING;  // MFT_* bits
    UINT state = 0;          // MFS_* bits
    UINT id = 0;
    HMENU submenu = nullptr;  // owned by this item: destroyed with it
    std::u16string text;
    ULONG_PTR data = 0;

    bool isSeparator() const { return type & MFT_SEPARATOR; }
    bool isCommand() const { return !submenu && !isSeparator(); }
};

struct Menu {
    bool popup = false;  // CreatePopupMenu, else CreateMenu (a menu bar)
    std::vector<MenuItem> items;
};

// A copy of the menu, or nothing when the handle names no menu.
std::optional<Menu> snapshot(HMENU menu);

// Where a command item stands: the menu holding it, its position there, and the submenus
// opened on the way to it (outermost first, each with its position in its parent).
struct ItemPath {
    HMENU menu = nullptr;
    UINT position = 0;
    std::vector<std::pair<HMENU, UINT>> submenus;
};
// Depth first in position order, descending into each submenu where it stands; a command item
// wins over a submenu item with the same id found earlier.
std::optional<ItemPath> findCommand(HMENU menu, UINT id);

}  // namespace hv::win32::menus
