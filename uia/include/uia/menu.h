// Value wrappers of Win32 menu handles. A wrapper never destroys its handle, except PopupMenu,
// which owns the handle it holds until a parent menu takes it over.
#pragma once

#include <win32/windows.h>

#include <string>

namespace HV::UIA {

class HPopupMenu;

// Flags of HMenu::insertItem.
namespace MenuItemFlag {
enum : int { kGrayed = 1, kChecked = 2, kMenuBreak = 4, kDefault = 8 };
}

// What an item at a position is.
namespace MenuItemKind {
enum : int { kMissing = -1, kCommand = 0, kSubMenu = 1, kSeparator = 2 };
}

class HMenu;

// Where findItem found a command: the menu that holds it and its position there (-1: nowhere).
struct MenuItemLocation;

class HMenu {
public:
    HMenu() = default;
    explicit HMenu(HMENU handle) : handle_(handle) {}
    HMenu(const HMenu&) = default;
    HMenu& operator=(const HMenu&) = default;
    virtual ~HMenu() = default;

    HMENU handle() const { return handle_; }
    void setHandle(HMENU handle) { handle_ = handle; }

    // Positions are zero-based; a negative position appends. Each answers the position given, or
    // after an append the item count; -1 when the item could not be inserted.
    // The text gets a tab and the shortcut's key name when the shortcut has one; the shortcut is
    // kept as the item's data. Flags: MenuItemFlag.
    int insertItem(int position, const std::u16string& text, int commandId, int flags, int shortcut);
    int insertSeparator(int position);
    // On success the menu owns the popup's handle, and a PopupMenu gives it up.
    int insertSubMenu(int position, const std::u16string& text, HPopupMenu& popup);

    int getItemCount() const;
    int getItemId(int position) const;
    int getItemKind(int position) const;
    HMenu getSubMenu(int position) const;

    // Depth first in position order, into each submenu where it stands: the first command item
    // with the id.
    MenuItemLocation findItem(int commandId) const;
    // By command (submenus included); the previous state.
    bool setItemChecked(int commandId, bool checked);
    bool setItemEnabled(int commandId, bool enabled);

protected:
    HMENU handle_ = nullptr;
};

struct MenuItemLocation {
    HMenu menu;
    int position = -1;
    bool found() const { return position >= 0; }
};

// The application's menu bar.
class HMenuBar : public HMenu {
public:
    using HMenu::HMenu;
    // A new, empty menu bar; false when none could be made.
    bool create();
};

class HPopupMenu : public HMenu {
public:
    using HMenu::HMenu;
    // A new, empty popup menu; false when none could be made.
    bool create();

protected:
    friend class HMenu;
    // Called once another menu has taken the handle over.
    virtual void handOver() {}
};

// A popup menu that destroys its handle when it goes.
class PopupMenu : public HPopupMenu {
public:
    PopupMenu() = default;
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    ~PopupMenu() override;

protected:
    void handOver() override { handle_ = nullptr; }
};

// The data of the menu-item query event: the item's command and the menu that holds it.
struct MenuCommandState {
    int commandId = 0;
    HMenu* menu = nullptr;

    void setChecked(bool checked);
    void setEnabled(bool enabled);
};

}  // namespace HV::UIA
