// The process's menus: handles, their items, and the searches by command.
#include "menu_store.h"

#include <win32/internal/last_error.h>

#include <cstdint>
#include <unordered_map>

namespace hv::win32::menus {
namespace {

struct MenuTable {
    std::unordered_map<std::uintptr_t, Menu> menus;
    std::uint32_t serial = 0;
};

MenuTable& table() {
    static auto* t = new MenuTable;  // outlives static destruction order: menus may be freed late
    return *t;
}

// Menu handles stay within 32 bits: callers pass them as command ids of submenu items.
constexpr std::uintptr_t kHandleBase = 0x4D000000u;

std::optional<ItemPath> findCommandLocked(HMENU handle, UINT id, std::vector<std::pair<HMENU, UINT>>& path) {
    Menu* menu = findLocked(handle);
    if (!menu) return std::nullopt;
    std::optional<ItemPath> popupMatch;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& item = menu->items[i];
        if (item.submenu) {
            path.emplace_back(item.submenu, static_cast<UINT>(i));
            if (auto found = findCommandLocked(item.submenu, id, path)) return found;
            path.pop_back();
            if (item.id == id && !popupMatch) popupMatch = ItemPath{handle, static_cast<UINT>(i), path};
        } else if (item.id == id && !item.isSeparator()) {
            return ItemPath{handle, static_cast<UINT>(i), path};
        }
    }
    return popupMatch;
}

}  // namespace

std::mutex& menuLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

HMENU createLocked(bool popup) {
    auto& t = table();
    std::uintptr_t value;
    do {
        t.serial = (t.serial + 1) & 0x003FFFFFu;
        value = kHandleBase + (static_cast<std::uintptr_t>(t.serial) << 2);
    } while (t.serial == 0 || t.menus.count(value));
    t.menus[value].popup = popup;
    return reinterpret_cast<HMENU>(value);
}

Menu* findLocked(HMENU menu) {
    auto& menus = table().menus;
    auto it = menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (it == menus.end()) {
        setLastErrorInternal(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &it->second;
}

void destroyLocked(HMENU menu) {
    auto& menus = table().menus;
    auto it = menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (it == menus.end()) return;
    std::vector<MenuItem> items = std::move(it->second.items);
    menus.erase(it);
    for (const MenuItem& item : items)
        if (item.submenu) destroyLocked(item.submenu);
}

bool reachableLocked(HMENU outer, HMENU inner) {
    if (outer == inner) return true;
    auto& menus = table().menus;
    auto it = menus.find(reinterpret_cast<std::uintptr_t>(outer));
    if (it == menus.end()) return false;
    for (const MenuItem& item : it->second.items)
        if (item.submenu && reachableLocked(item.submenu, inner)) return true;
    return false;
}

std::optional<ItemRef> itemLocked(HMENU handle, UINT item, bool byPosition) {
    Menu* menu = findLocked(handle);
    if (!menu) return std::nullopt;
    if (byPosition) {
        if (item >= menu->items.size()) return std::nullopt;
        return ItemRef{menu, handle, item};
    }
    std::vector<std::pair<HMENU, UINT>> path;
    auto found = findCommandLocked(handle, item, path);
    if (!found) return std::nullopt;
    return ItemRef{findLocked(found->menu), found->menu, found->position};
}

std::optional<Menu> snapshot(HMENU handle) {
    MenuGuard guard(menuLock());
    Menu* menu = findLocked(handle);
    if (!menu) return std::nullopt;
    return *menu;
}

std::optional<ItemPath> findCommand(HMENU menu, UINT id) {
    MenuGuard guard(menuLock());
    std::vector<std::pair<HMENU, UINT>> path;
    return findCommandLocked(menu, id, path);
}

}  // namespace hv::win32::menus
