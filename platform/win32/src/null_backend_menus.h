// The null display's popup menus, for its backend object.
#pragma once

#include <win32/internal/popup_menu.h>

#include <memory>

namespace hv::win32::nulldisplay {
std::unique_ptr<PopupMenuSession> openPopupMenu(const PopupMenuRequest& request);
void resetMenusForTests();
}  // namespace hv::win32::nulldisplay
