// A window's menu bar as the display draws it and the menu loop hit-tests it: the items laid out
// left to right in the bar's strip of the non-client area, each as wide as its label.
#pragma once

#include <win32/winuser.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::win32::menus {

// What an item's text shows: "&Open\tCtrl+O" is the label "Open" with the mnemonic 'O' and the
// accelerator "Ctrl+O" ("&&" shows one '&').
std::u16string labelOf(std::u16string_view text);
std::u16string acceleratorOf(std::u16string_view text);
char16_t mnemonicOf(std::u16string_view text);  // upper case; 0 for none

struct BarItem {
    RECT rect{};  // in the coordinates of the bar rectangle given to the layout
    UINT position = 0;
    std::u16string label;
    HMENU submenu = nullptr;
    UINT id = 0;
    bool greyed = false;
};

// Room left and right of each label.
constexpr int kBarItemPadding = 7;

using TextWidth = std::function<int(std::u16string_view)>;
// The items of the menu laid out in the bar; items past the bar's right end are left out.
std::vector<BarItem> layoutMenuBar(HMENU menu, const RECT& bar, const TextWidth& width);

// The bar of a top-level window with a menu, in screen coordinates; empty for none.
RECT menuBarRect(HWND hwnd);
// The bar's items on the screen, measured by the installed display.
std::vector<BarItem> menuBarItems(HWND hwnd);
// The bar item whose menu is open (or that the keyboard has selected); -1 for none.
int openMenuBarItem(HWND hwnd);

}  // namespace hv::win32::menus
