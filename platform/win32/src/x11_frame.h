// The part of a window's X window outside its client area that we draw ourselves: the menu bar
// strip (X has no menu bars), and the whole Windows frame when no window manager draws one.
#pragma once

#include "x11_menu_font.h"

#include <win32/internal/menu_bar.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::win32::x11display {

struct FrameLook {
    int width = 0, height = 0;        // the X window's size
    RECT client{};                    // the client area inside it
    std::vector<menus::BarItem> bar;  // item rectangles in the X window
    RECT barRect{};
    int openBarItem = -1;
    // The Windows frame, drawn by us when no window manager draws one.
    bool ownFrame = false;
    std::u16string title;
    RECT caption{}, close{}, maximize{}, minimize{};
    bool canMaximize = false, canMinimize = false;
};

// Draws the frame into the window-sized buffer; the client area is left as it is.
void drawFrame(std::vector<std::uint32_t>& pixels, const FrameLook& look, const MenuFont& font);

}  // namespace hv::win32::x11display
