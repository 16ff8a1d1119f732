// The menu calls: creating and destroying menus, inserting and reading items, checking and
// enabling them by position or by command.
#include "menu_store.h"

#include <win32/internal/last_error.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace hv::win32;
using namespace hv::win32::menus;

namespace {

constexpr UINT kNotFound = static_cast<UINT>(-1);
constexpr UINT kTypeFlags = MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK |
                            MF_RIGHTJUSTIFY | MFT_RADIOCHECK;
constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

std::u16string textOf(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}

bool isStringType(UINT type) {
    return !(type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW));
}

// The index new items go to: by position (past the end appends), before the item with the
// command, or appended for -1. Null when the command names no item.
Menu* insertionPointLocked(HMENU& handle, UINT item, bool byPosition, size_t* index) {
    Menu* menu = findLocked(handle);
    if (!menu) return nullptr;
    if (byPosition || item == kNotFound) {
        *index = std::min<size_t>(item, menu->items.size());
        return menu;
    }
    auto ref = itemLocked(handle, item, false);
    if (!ref) {
        setLastErrorInternal(ERROR_MENU_ITEM_NOT_FOUND);
        return nullptr;
    }
    handle = ref->handle;
    *index = ref->index;
    return ref->menu;
}

// A submenu may not hold the menu it is put into (the menus would hold each other).
bool validSubmenuLocked(HMENU parent, HMENU submenu) {
    if (!submenu) return true;
    if (!findLocked(submenu)) return false;
    if (reachableLocked(submenu, parent)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool validInfoSize(UINT cbSize) {
    return cbSize == sizeof(MENUITEMINFOW) || cbSize == offsetof(MENUITEMINFOW, hbmpItem);
}

void applyInfo(MenuItem& item, const MENUITEMINFOW& info) {
    if (info.fMask & (MIIM_TYPE | MIIM_FTYPE)) item.type = info.fType;
    if ((info.fMask & MIIM_TYPE) && isStringType(info.fType)) item.text = textOf(info.dwTypeData);
    if (info.fMask & MIIM_STRING) item.text = textOf(info.dwTypeData);
    if (info.fMask & MIIM_STATE) item.state = info.fState;
    if (info.fMask & MIIM_ID) item.id = info.wID;
    if (info.fMask & MIIM_SUBMENU) item.submenu = info.hSubMenu;
    if (info.fMask & MIIM_DATA) item.data = info.dwItemData;
}

// Copies the text the way GetMenuItemInfoW does: cch in, characters copied (or needed) out.
void copyText(const std::u16string& text, MENUITEMINFOW& info) {
    if (!info.dwTypeData || info.cch == 0) {
        info.cch = static_cast<UINT>(text.size());
        return;
    }
    size_t n = std::min<size_t>(text.size(), info.cch - 1);
    std::memcpy(info.dwTypeData, text.data(), n * sizeof(char16_t));
    info.dwTypeData[n] = 0;
    info.cch = static_cast<UINT>(n);
}

MenuItem itemFromFlags(UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    MenuItem item;
    item.type = flags & kTypeFlags;
    item.state = flags & kStateFlags;
    item.id = static_cast<UINT>(idNewItem);
    if (flags & MF_POPUP) item.submenu = reinterpret_cast<HMENU>(idNewItem);
    if (isStringType(item.type)) item.text = textOf(newItem);
    return item;
}

BOOL insertItem(HMENU handle, UINT position, bool byPosition, const MenuItem& item) {
    MenuGuard guard(menuLock());
    size_t index = 0;
    Menu* menu = insertionPointLocked(handle, position, byPosition, &index);
    if (!menu || !validSubmenuLocked(handle, item.submenu)) return FALSE;
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(index), item);
    return TRUE;
}

BOOL removeItem(HMENU handle, UINT position, UINT flags, bool destroySubmenu) {
    MenuGuard guard(menuLock());
    auto ref = itemLocked(handle, position, flags & MF_BYPOSITION);
    if (!ref) return FALSE;
    HMENU submenu = ref->item().submenu;
    ref->menu->items.erase(ref->menu->items.begin() + static_cast<std::ptrdiff_t>(ref->index));
    if (destroySubmenu && submenu) destroyLocked(submenu);
    return TRUE;
}

}  // namespace

extern "C" {

HMENU CreateMenu() {
    MenuGuard guard(menuLock());
    return createLocked(false);
}

HMENU CreatePopupMenu() {
    MenuGuard guard(menuLock());
    return createLocked(true);
}

BOOL DestroyMenu(HMENU menu) {
    MenuGuard guard(menuLock());
    if (!findLocked(menu)) return FALSE;
    destroyLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    MenuGuard guard(menuLock());
    return findLocked(menu) != nullptr;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || !validInfoSize(info->cbSize)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuItem created;
    applyInfo(created, *info);
    return insertItem(menu, item, byPosition, created);
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || !validInfoSize(info->cbSize)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuGuard guard(menuLock());
    auto ref = itemLocked(menu, item, byPosition);
    if (!ref) return FALSE;
    if ((info->fMask & MIIM_SUBMENU) && !validSubmenuLocked(ref->handle, info->hSubMenu)) return FALSE;
    applyInfo(ref->item(), *info);
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    if (!info || !validInfoSize(info->cbSize)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuGuard guard(menuLock());
    auto ref = itemLocked(menu, item, byPosition);
    if (!ref) return FALSE;
    const MenuItem& found = ref->item();
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = found.type;
    if ((info->fMask & MIIM_TYPE) && isStringType(found.type)) copyText(found.text, *info);
    if (info->fMask & MIIM_STRING) copyText(found.text, *info);
    if (info->fMask & MIIM_STATE) info->fState = found.state;
    if (info->fMask & MIIM_ID) info->wID = found.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = found.submenu;
    if (info->fMask & MIIM_DATA) info->dwItemData = found.data;
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    return insertItem(menu, kNotFound, true, itemFromFlags(flags, idNewItem, newItem));
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    return insertItem(menu, position, flags & MF_BYPOSITION, itemFromFlags(flags, idNewItem, newItem));
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return removeItem(menu, position, flags, false);
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return removeItem(menu, position, flags, true);
}

// A submenu item answers its flags in the low byte and the submenu's item count in the high byte.
UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    MenuGuard guard(menuLock());
    auto ref = itemLocked(menu, id, flags & MF_BYPOSITION);
    if (!ref) return kNotFound;
    const MenuItem& item = ref->item();
    const UINT bits = item.type | item.state;
    if (!item.submenu) return bits;
    Menu* submenu = findLocked(item.submenu);
    const UINT count = submenu ? static_cast<UINT>(submenu->items.size()) : 0;
    return (count << 8) | ((bits | MF_POPUP) & 0xFF);
}

int GetMenuItemCount(HMENU menu) {
    MenuGuard guard(menuLock());
    Menu* found = findLocked(menu);
    return found ? static_cast<int>(found->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    MenuGuard guard(menuLock());
    auto ref = itemLocked(menu, static_cast<UINT>(position), true);
    if (!ref || ref->item().submenu) return kNotFound;
    return ref->item().id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    MenuGuard guard(menuLock());
    auto ref = itemLocked(menu, static_cast<UINT>(position), true);
    return ref ? ref->item().submenu : nullptr;
}

// Answers the item's previous check state, or -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    MenuGuard guard(menuLock());
    auto ref = itemLocked(menu, id, check & MF_BYPOSITION);
    if (!ref) return kNotFound;
    UINT& state = ref->item().state;
    const DWORD previous = state & MF_CHECKED;
    state = (state & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

// Answers the item's previous enable state (MF_GRAYED, MF_DISABLED), or -1 when there is none.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    MenuGuard guard(menuLock());
    auto ref = itemLocked(menu, id, enable & MF_BYPOSITION);
    if (!ref) return -1;
    UINT& state = ref->item().state;
    const UINT previous = state & (MF_GRAYED | MF_DISABLED);
    state = (state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    MenuGuard guard(menuLock());
    Menu* found = findLocked(menu);
    if (!found) return FALSE;
    std::optional<ItemRef> ref;
    if (item != kNotFound) {
        ref = itemLocked(menu, item, byPosition);
        if (!ref || ref->menu != found) return FALSE;  // the default is an item of this menu
    }
    for (MenuItem& each : found->items) each.state &= ~MFS_DEFAULT;
    if (ref) ref->item().state |= MFS_DEFAULT;
    return TRUE;
}

}  // extern "C"
