// The menu wrappers over the Win32 menu calls.
#include <uia/menu.h>

#include <uia/key_name.h>

namespace HV::UIA {
namespace {

UINT positionArgument(int position) {
    return position < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(position);
}

}  // namespace

int HMenu::insertItem(int position, const std::u16string& text, int commandId, int flags, int shortcut) {
    std::u16string label = text;
    std::u16string shortcutName;
    if (shortcut != 0 && keyName(shortcut, shortcutName)) label += u'\t' + shortcutName;

    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_FTYPE;
    info.fType = MFT_STRING;
    if (flags & MenuItemFlag::kMenuBreak) info.fType |= MFT_MENUBREAK;
    if (flags & MenuItemFlag::kGrayed) info.fState |= MFS_GRAYED;
    if (flags & MenuItemFlag::kChecked) info.fState |= MFS_CHECKED;
    if (flags & MenuItemFlag::kDefault) info.fState |= MFS_DEFAULT;
    info.wID = static_cast<UINT>(commandId);
    info.dwItemData = static_cast<ULONG_PTR>(static_cast<unsigned int>(shortcut));
    info.dwTypeData = label.data();
    info.cch = static_cast<UINT>(label.size());
    if (!InsertMenuItemW(handle_, positionArgument(position), TRUE, &info)) return -1;
    return position < 0 ? getItemCount() : position;
}

int HMenu::insertSeparator(int position) {
    if (!InsertMenuW(handle_, positionArgument(position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr))
        return -1;
    return position < 0 ? getItemCount() : position;
}

int HMenu::insertSubMenu(int position, const std::u16string& text, HPopupMenu& popup) {
    if (!InsertMenuW(handle_, positionArgument(position), MF_BYPOSITION | MF_POPUP | MF_STRING,
                     reinterpret_cast<UINT_PTR>(popup.handle()), text.c_str())) {
        return -1;
    }
    popup.handOver();
    return position < 0 ? getItemCount() : position;
}

int HMenu::getItemCount() const {
    return GetMenuItemCount(handle_);
}

int HMenu::getItemId(int position) const {
    return static_cast<int>(GetMenuItemID(handle_, position));
}

int HMenu::getItemKind(int position) const {
    const UINT state = GetMenuState(handle_, static_cast<UINT>(position), MF_BYPOSITION);
    if (state == static_cast<UINT>(-1)) return MenuItemKind::kMissing;
    if (state & MF_POPUP) return MenuItemKind::kSubMenu;
    if (state & MF_SEPARATOR) return MenuItemKind::kSeparator;
    return MenuItemKind::kCommand;
}

HMenu HMenu::getSubMenu(int position) const {
    return HMenu(GetSubMenu(handle_, position));
}

MenuItemLocation HMenu::findItem(int commandId) const {
    const int count = getItemCount();
    for (int position = 0; position < count; ++position) {
        switch (getItemKind(position)) {
            case MenuItemKind::kCommand:
                if (getItemId(position) == commandId) return MenuItemLocation{*this, position};
                break;
            case MenuItemKind::kSubMenu: {
                MenuItemLocation inner = getSubMenu(position).findItem(commandId);
                if (inner.found()) return inner;
                break;
            }
            default:
                break;
        }
    }
    return MenuItemLocation{};
}

bool HMenu::setItemChecked(int commandId, bool checked) {
    const UINT check = checked ? MF_CHECKED : MF_UNCHECKED;
    DWORD previous = CheckMenuItem(handle_, static_cast<UINT>(commandId), MF_BYCOMMAND | check);
    if (previous == static_cast<DWORD>(-1)) {
        const MenuItemLocation location = findItem(commandId);
        if (!location.found()) return false;
        previous = CheckMenuItem(location.menu.handle(), static_cast<UINT>(location.position),
                                 MF_BYPOSITION | check);
        if (previous == static_cast<DWORD>(-1)) return false;
    }
    return (previous & MF_CHECKED) != 0;
}

bool HMenu::setItemEnabled(int commandId, bool enabled) {
    const BOOL previous = EnableMenuItem(handle_, static_cast<UINT>(commandId),
                                         MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    // The call answers the previous state, or -1 for a missing item.
    if (previous == -1) return false;
    return (static_cast<UINT>(previous) & (MF_GRAYED | MF_DISABLED)) == 0;
}

bool HMenuBar::create() {
    handle_ = CreateMenu();
    return handle_ != nullptr;
}

bool HPopupMenu::create() {
    handle_ = CreatePopupMenu();
    return handle_ != nullptr;
}

PopupMenu::~PopupMenu() {
    if (handle_) DestroyMenu(handle_);
}

void MenuCommandState::setChecked(bool checked) {
    if (menu) menu->setItemChecked(commandId, checked);
}

void MenuCommandState::setEnabled(bool enabled) {
    if (menu) menu->setItemEnabled(commandId, enabled);
}

}  // namespace HV::UIA
