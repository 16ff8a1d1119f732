// The notification-area ("tray") icon of the process and its popup menu. A double click runs the
// default command; a right click runs the menu-open command, when there is one, and then shows the
// menu built from the item tree. Commands go to the handler as the command event, and to the
// application when the handler does not take them. UI thread only.
#pragma once

#include <uia/event_target.h>

#include <win32/shellapi.h>
#include <win32/windows.h>

#include <string>
#include <vector>

namespace HV::UIA {

struct SysTrayItem {
    std::u16string text;
    int commandId = 0;
    int flags = 0;  // MenuItemFlag
    bool separator = false;
    std::vector<SysTrayItem> subItems;  // an item with sub-items opens a submenu
};

class SysTray {
public:
    // The callback message the icon reports mouse input with.
    static constexpr UINT kCallbackMessage = 0x8002;
    // The icon's id beside the tray window.
    static constexpr UINT kIconId = 1;
    // The tooltip's longest length, in UTF-16 units.
    static constexpr std::size_t kTooltipUnits = 126;

    static SysTray& instance();

    SysTray(const SysTray&) = delete;
    SysTray& operator=(const SysTray&) = delete;

    // The icon is a resource name or id of the global module (null: none); null tooltip: none.
    // With the icon shown already, the handler is replaced and the icon modified.
    bool addIcon(EventTarget* handler, const char16_t* icon, const char16_t* tooltip);
    bool modifyIcon(const char16_t* icon, const char16_t* tooltip);
    bool removeIcon();

    // Into the sub-items of the item with the parent id (depth first), or the top list when the id
    // is 0 or found nowhere; a negative position appends.
    void addMenuItem(int position, const std::u16string& text, int commandId, int flags, int parentCommandId);
    void addSeparator(int position, int parentCommandId);
    // Removes the items and the default command; the menu-open command stays.
    void clearMenu();
    void setDefaultCommand(int commandId) { defaultCommand_ = commandId; }
    void setMenuOpenCommand(int commandId) { menuOpenCommand_ = commandId; }

    const std::vector<SysTrayItem>& items() const { return items_; }
    int defaultCommand() const { return defaultCommand_; }
    int menuOpenCommand() const { return menuOpenCommand_; }
    HWND window() const { return window_; }

    // Copies a tooltip into the record's field: at most kTooltipUnits units, never ending on the
    // first half of a surrogate pair.
    static void copyTooltip(const char16_t* tooltip, WCHAR (&field)[128]);

private:
    SysTray() = default;
    ~SysTray() = default;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void fillRecord(NOTIFYICONDATAW& record, const char16_t* icon, const char16_t* tooltip) const;
    void insertItem(int position, SysTrayItem item, int parentCommandId);
    void dispatchCommand(int commandId);
    void showMenu();

    std::vector<SysTrayItem> items_;
    EventTarget* handler_ = nullptr;
    int defaultCommand_ = 0;
    int menuOpenCommand_ = 0;
    HWND window_ = nullptr;
    bool classRegistered_ = false;
};

}  // namespace HV::UIA
