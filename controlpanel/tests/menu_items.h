// What a menu shows: each item's text (a separator as "-") and command id, in order.
#pragma once

#include <win32/windows.h>

#include <string>
#include <utility>
#include <vector>

namespace cpltest {

using MenuItems = std::vector<std::pair<std::u16string, UINT>>;

inline MenuItems menuItems(HMENU menu) {
    MenuItems items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 128;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        items.emplace_back((info.fType & MFT_SEPARATOR) ? u"-" : text, info.wID);
    }
    return items;
}

}  // namespace cpltest
