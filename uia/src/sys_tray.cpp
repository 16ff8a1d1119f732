// The tray icon: its message-only window, the notification record, and the popup menu built
// from the item tree.
#include <uia/sys_tray.h>

#include <uia/app_module.h>
#include <uia/application.h>
#include <uia/events.h>
#include <uia/menu.h>

#include <algorithm>

namespace HV::UIA {
namespace {

// The same name is used to register, create and unregister the window class.
constexpr const char16_t* kClassName = u"SysTrayWndClass";

// The item with the id, depth first in position order; null when none has it.
SysTrayItem* findTrayItem(std::vector<SysTrayItem>& items, int commandId) {
    // Separators are skipped, and the first match in depth-first position order is the one
    // returned.
    for (SysTrayItem& item : items) {
        if (!item.separator && item.commandId == commandId) return &item;
        if (SysTrayItem* inner = findTrayItem(item.subItems, commandId)) return inner;
    }
    return nullptr;
}

// Appends each item at position -1, so the menu keeps the tree's order. Items that have sub-items
// become submenus built recursively. A leaf whose id equals defaultCommand gets kDefault added to
// its own flags.
void buildMenu(HMenu& menu, const std::vector<SysTrayItem>& items, int defaultCommand) {
    for (const SysTrayItem& item : items) {
        if (item.separator) {
            menu.insertSeparator(-1);
        } else if (item.subItems.empty()) {
            const int flags =
                item.commandId == defaultCommand ? item.flags | MenuItemFlag::kDefault : item.flags;
            menu.insertItem(-1, item.text, item.commandId, flags, 0);
        } else {
            PopupMenu sub;
            sub.create();
            buildMenu(sub, item.subItems, defaultCommand);
            menu.insertSubMenu(-1, item.text, sub);
        }
    }
}

}  // namespace

// There is a single function-local instance per process. windowProc reaches the tray through it,
// because the window carries no pointer to it.
SysTray& SysTray::instance() {
    static SysTray tray;
    return tray;
}

// Scans at most kTooltipUnits + 1 units. When the text reaches that length it is cut to
// kTooltipUnits. If the last unit kept is a high surrogate, that unit is dropped too, so the tip
// never ends with half a surrogate pair. The terminating zero is then written after the kept
// units.
void SysTray::copyTooltip(const char16_t* tooltip, WCHAR (&field)[128]) {
    std::size_t length = 0;
    while (tooltip[length] != 0 && length < kTooltipUnits + 1) ++length;
    if (length == kTooltipUnits + 1) {
        --length;
        if (tooltip[length - 1] >= 0xD800 && tooltip[length - 1] <= 0xDBFF) --length;
    }
    std::copy(tooltip, tooltip + length, field);
    field[length] = 0;
}

// Starts from a zeroed record each time, and the icon is identified by window_ and kIconId. The
// icon and tip flags are set only when those arguments are non-null.
void SysTray::fillRecord(NOTIFYICONDATAW& record, const char16_t* icon, const char16_t* tooltip) const {
    record = NOTIFYICONDATAW{};
    record.cbSize = sizeof record;
    record.hWnd = window_;
    record.uID = kIconId;
    record.uFlags = NIF_MESSAGE;
    record.uCallbackMessage = kCallbackMessage;
    if (icon) {
        AppModule* module = AppModule::instance();
        record.uFlags |= NIF_ICON;
        record.hIcon = LoadIconW(module ? module->getInstance() : nullptr, icon);
    }
    if (tooltip) {
        record.uFlags |= NIF_TIP;
        copyTooltip(tooltip, record.szTip);
    }
}

bool SysTray::addIcon(EventTarget* handler, const char16_t* icon, const char16_t* tooltip) {
    // The handler is replaced even when an existing window leads to a modify instead of an add.
    handler_ = handler;
    // A second add would leave the first window behind.
    if (window_) return modifyIcon(icon, tooltip);
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.lpszClassName = kClassName;
    // Records whether this call registered the class, so that removeIcon unregisters it only in
    // that case.
    classRegistered_ = RegisterClassW(&wc) != 0;
    window_ = CreateWindowExW(0, kClassName, u"SysTrayWindow", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                              nullptr);
    NOTIFYICONDATAW record;
    fillRecord(record, icon, tooltip);
    // Only the shell's answer is returned; a failed window creation is not reported separately.
    return Shell_NotifyIconW(NIM_ADD, &record) != FALSE;
}

bool SysTray::modifyIcon(const char16_t* icon, const char16_t* tooltip) {
    NOTIFYICONDATAW record;
    fillRecord(record, icon, tooltip);
    return Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
}

// The window and the class are torn down whether or not the shell removed the icon.
bool SysTray::removeIcon() {
    NOTIFYICONDATAW record;
    fillRecord(record, nullptr, nullptr);
    const bool removed = Shell_NotifyIconW(NIM_DELETE, &record) != FALSE;
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    if (classRegistered_) UnregisterClassW(kClassName, nullptr);
    classRegistered_ = false;
    return removed;
}

// A parent id that matches no item falls back to the top level. A negative or too-large position
// appends the item.
void SysTray::insertItem(int position, SysTrayItem item, int parentCommandId) {
    std::vector<SysTrayItem>* list = &items_;
    if (parentCommandId != 0) {
        if (SysTrayItem* parent = findTrayItem(items_, parentCommandId)) list = &parent->subItems;
    }
    if (position < 0 || static_cast<std::size_t>(position) >= list->size()) {
        list->push_back(std::move(item));
    } else {
        list->insert(list->begin() + position, std::move(item));
    }
}

void SysTray::addMenuItem(int position, const std::u16string& text, int commandId, int flags,
                          int parentCommandId) {
    insertItem(position, SysTrayItem{text, commandId, flags, false, {}}, parentCommandId);
}

void SysTray::addSeparator(int position, int parentCommandId) {
    SysTrayItem separator;
    separator.separator = true;
    insertItem(position, std::move(separator), parentCommandId);
}

// The default command is reset along with the items, so a double-click dispatches nothing until it
// is set again.
void SysTray::clearMenu() {
    items_.clear();
    defaultCommand_ = 0;
}

// Id 0 is never dispatched. The handler is asked first, and the application gets the command only
// when the handler is absent or does not handle it.
void SysTray::dispatchCommand(int commandId) {
    if (commandId == 0) return;
    CommandEventData data{commandId};
    if (handler_ && handler_->processEvent(Event::kCommand, &data, 0)) return;
    if (Application* application = Application::instance())
        application->processEvent(Event::kCommand, &data, 0);
}

// menuOpenCommand_ is dispatched before the empty check, so it runs even when there is no menu to
// show. The menu is rebuilt from items_ each time it opens.
void SysTray::showMenu() {
    if (menuOpenCommand_ != 0) dispatchCommand(menuOpenCommand_);
    if (items_.empty()) return;
    PopupMenu menu;
    if (!menu.create()) return;
    buildMenu(menu, items_, defaultCommand_);
    POINT at{};
    if (!GetCursorPos(&at)) return;
    HWND window = window_;
    SetForegroundWindow(window);
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command, so the
    // dispatch happens here; 0 means nothing was chosen.
    const int chosen = static_cast<int>(
        TrackPopupMenu(menu.handle(), TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, window, nullptr));
    // Lets the menu close properly when the user clicks elsewhere.
    PostMessageW(window, WM_NULL, 0, 0);
    if (chosen != 0) {
        dispatchCommand(chosen);
        if (chosen == Command::kQuit) PostMessageW(window, WM_NULL, 0, 0);
    }
}

// Only the tray callback message is handled, and its lParam carries the mouse message. A
// double-click runs defaultCommand_, which does nothing while it is 0. Releasing the right button
// opens the menu.
LRESULT CALLBACK SysTray::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kCallbackMessage) return DefWindowProcW(hwnd, message, wParam, lParam);
    SysTray& tray = instance();
    if (lParam == WM_LBUTTONDBLCLK) {
        tray.dispatchCommand(tray.defaultCommand_);
    } else if (lParam == WM_RBUTTONUP) {
        tray.showMenu();
    }
    return 1;
}

}  // namespace HV::UIA
