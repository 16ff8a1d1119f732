// The menu bar's geometry: where the strip lies in a window's frame and where each item lies in
// it, and what an item's text shows. The display draws with the same layout the menu loop hits.
#include "menu_store.h"
#include "window_state.h"

#include <win32/internal/display_backend.h>
#include <win32/internal/menu_bar.h>

namespace hv::win32::menus {

std::u16string labelOf(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\t') break;
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

std::u16string acceleratorOf(std::u16string_view text) {
    const auto tab = text.find(u'\t');
    return tab == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(tab + 1));
}

char16_t mnemonicOf(std::u16string_view text) {
    for (std::size_t i = 0; i + 1 < text.size() && text[i] != u'\t'; ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') {
            const char16_t c = text[i + 1];
            return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        }
        ++i;  // "&&" is a plain '&'
    }
    return 0;
}

std::vector<BarItem> layoutMenuBar(HMENU handle, const RECT& bar, const TextWidth& width) {
    std::vector<BarItem> items;
    auto menu = snapshot(handle);
    if (!menu) return items;
    int x = bar.left;
    for (UINT i = 0; i < menu->items.size(); ++i) {
        const MenuItem& item = menu->items[i];
        if (item.isSeparator()) continue;
        BarItem shown;
        shown.position = i;
        shown.label = labelOf(item.text);
        shown.submenu = item.submenu;
        shown.id = item.id;
        shown.greyed = item.state & (MF_GRAYED | MF_DISABLED);
        const int right = x + width(shown.label) + 2 * kBarItemPadding;
        if (right > bar.right && !items.empty()) break;
        shown.rect = RECT{x, bar.top, right, bar.bottom};
        items.push_back(std::move(shown));
        x = right;
    }
    return items;
}

RECT menuBarRect(HWND hwnd) {
    const int height = GetSystemMetrics(SM_CYMENU);
    user::Guard guard(user::stateLock());
    auto window = user::findWindowLocked(hwnd);
    if (!window || !window->isTopLevel() || !window->id || (window->style & WS_MINIMIZE)) return RECT{};
    // The bar lies below the caption, inside the border and outside the client edge.
    const RECT outer = user::windowRectOnScreenLocked(*window);
    const user::FrameSize f =
        user::frameSizeFor(window->style, window->exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), false);
    const int top = outer.top + f.top;
    return RECT{outer.left + f.left, top, outer.right - f.right, top + height};
}

std::vector<BarItem> menuBarItems(HWND hwnd) {
    const RECT bar = menuBarRect(hwnd);
    if (IsRectEmpty(&bar)) return {};
    return layoutMenuBar(GetMenu(hwnd), bar,
                         [](std::u16string_view text) { return displayBackend().menuTextWidth(text); });
}

}  // namespace hv::win32::menus
