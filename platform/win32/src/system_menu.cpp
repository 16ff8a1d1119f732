// GetSystemMenu: the window menu of a window with WS_SYSMENU, made on first request; the
// window keeps it until it is reverted.
#include "menu_store.h"

#include <map>

using namespace hv::win32::menus;

namespace {

std::map<HWND, HMENU>& systemMenusLocked() {
    static auto* menus = new std::map<HWND, HMENU>;
    return *menus;
}

HMENU makeSystemMenuLocked() {
    struct Entry {
        UINT id;
        const char16_t* text;
    };
    static const Entry entries[] = {
        {SC_RESTORE, u"&Restore"},     {SC_MOVE, u"&Move"},         {SC_SIZE, u"&Size"},
        {SC_MINIMIZE, u"Mi&nimize"},   {SC_MAXIMIZE, u"Ma&ximize"}, {0, nullptr},
        {SC_CLOSE, u"&Close\tAlt+F4"},
    };
    HMENU handle = createLocked(true);
    Menu* menu = findLocked(handle);
    for (const Entry& e : entries) {
        MenuItem item;
        item.id = e.id;
        if (e.text)
            item.text = e.text;
        else
            item.type = MFT_SEPARATOR;
        if (e.id == SC_CLOSE) item.state = MFS_DEFAULT;
        menu->items.push_back(item);
    }
    return handle;
}

}  // namespace

extern "C" HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    if (!IsWindow(hwnd)) return nullptr;
    const bool hasSystemMenu = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_SYSMENU;
    MenuGuard guard(menuLock());
    auto& menus = systemMenusLocked();
    auto it = menus.find(hwnd);
    if (revert) {
        if (it != menus.end()) {
            destroyLocked(it->second);
            menus.erase(it);
        }
        return nullptr;
    }
    if (it != menus.end() && findLocked(it->second)) return it->second;
    if (!hasSystemMenu) return nullptr;
    HMENU menu = makeSystemMenuLocked();
    menus[hwnd] = menu;
    return menu;
}
