// Popup menus on the null display: nothing is drawn, and a test plays the user who picks an item.
#pragma once

#include <win32/internal/popup_menu.h>

#include <functional>
#include <optional>
#include <vector>

namespace hv::win32::nulldisplay {

// Asked whenever the menu loop of an open popup menu wakes (every 10 ms at the latest): nothing
// keeps the menu open, 0 dismisses it, a command id chooses that item. A chosen item that is
// missing, grayed or not a command dismisses the menu, as a click on it would do nothing useful.
using MenuChooser = std::function<std::optional<UINT>(const PopupMenuRequest& menu)>;
// Without a chooser (the default) every popup menu is dismissed at once.
void setMenuChooser(MenuChooser chooser);
// Every popup menu from now on chooses this command at once.
void chooseMenuCommand(UINT id);
// The popup menus opened since the last reset, oldest first.
std::vector<PopupMenuRequest> openedPopupMenus();

}  // namespace hv::win32::nulldisplay
