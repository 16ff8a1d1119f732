// The menu bar at work: a click on the bar or the keyboard (F10 or Alt alone selects the bar,
// Alt with a mnemonic opens that menu) walks the bar's menus until the user chooses a command
// or leaves. Left and Right move along the bar, a click on another item opens its menu; the
// window hears what a window with a menu bar hears, and WM_COMMAND for the choice.
#include "menu_loop.h"
#include "menu_store.h"
#include "window_state.h"

#include <win32/internal/menu_bar.h>

#include <map>
#include <mutex>

namespace hv::win32::menus {
namespace {

std::mutex& openLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::map<HWND, int>& openItems() {
    static auto* items = new std::map<HWND, int>;
    return *items;
}

// The item the bar shows selected; the display draws it so.
void showOpenItem(HWND hwnd, int index) {
    {
        std::lock_guard guard(openLock());
        if (index < 0)
            openItems().erase(hwnd);
        else
            openItems()[hwnd] = index;
    }
    user::notifyWindowChanged(hwnd);
}

int itemAt(const std::vector<BarItem>& items, POINT screen) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (PtInRect(&items[i].rect, screen)) return static_cast<int>(i);
    }
    return -1;
}

int itemWithMnemonic(const std::vector<BarItem>& items, HMENU bar, char16_t key) {
    if (key >= u'a' && key <= u'z') key = static_cast<char16_t>(key - u'a' + u'A');
    auto menu = snapshot(bar);
    if (!menu || !key) return -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].position < menu->items.size() && mnemonicOf(menu->items[items[i].position].text) == key)
            return static_cast<int>(i);
    }
    return -1;
}

int neighbour(int index, int step, std::size_t count) {
    const int n = static_cast<int>(count);
    return ((index + step) % n + n) % n;
}

// What the walk does next.
struct Step {
    enum class Kind { Open, Select, Choose, Leave } kind = Kind::Leave;
    int index = -1;
    UINT choice = 0;
    bool byKeyboard = false;
    bool quit = false;
    int quitCode = 0;
};

// An item with a menu opens it; one without is a command of the bar itself.
Step chooseOrOpen(const std::vector<BarItem>& items, int index) {
    const BarItem& item = items[index];
    if (item.submenu) return Step{Step::Kind::Open, index};
    return Step{Step::Kind::Choose, index, item.greyed ? 0u : item.id};
}

Step byKeyboard(Step step) {
    step.byKeyboard = true;
    return step;
}

// The bar selected with nothing open: the keys move the selection, open its menu or leave.
Step selectWithKeys(HWND hwnd, const std::vector<BarItem>& items, HMENU bar, int index) {
    for (;;) {
        if (menuEndRequested() || !IsWindow(hwnd)) return Step{};
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            switch (msg.message) {
                case WM_QUIT: {
                    Step leave;
                    leave.quit = true;
                    leave.quitCode = static_cast<int>(msg.wParam);
                    return leave;
                }
                case WM_KEYDOWN:
                case WM_SYSKEYDOWN:
                    switch (msg.wParam) {
                        case VK_LEFT:
                        case VK_RIGHT:
                            return Step{Step::Kind::Select,
                                        neighbour(index, msg.wParam == VK_RIGHT ? 1 : -1, items.size())};
                        case VK_DOWN:
                        case VK_UP:
                        case VK_RETURN:
                            return byKeyboard(chooseOrOpen(items, index));
                        case VK_ESCAPE:
                        case VK_MENU:
                        case VK_F10:
                            return Step{};
                        default:
                            TranslateMessage(&msg);  // a mnemonic comes as a character
                            break;
                    }
                    break;
                case WM_CHAR:
                case WM_SYSCHAR: {
                    const int found = itemWithMnemonic(items, bar, static_cast<char16_t>(msg.wParam));
                    if (found >= 0) return byKeyboard(chooseOrOpen(items, found));
                    break;
                }
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                case WM_NCLBUTTONDOWN:
                case WM_NCRBUTTONDOWN: {
                    const int found = itemAt(items, msg.pt);
                    return found >= 0 ? chooseOrOpen(items, found) : Step{};
                }
                default:
                    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) break;
                    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) break;
                    if (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK) break;
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                    break;
            }
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// The menu of one bar item, open below it until a choice, a dismissal or a move along the bar.
Step openMenuOf(HWND hwnd, const std::vector<BarItem>& items, int index, bool withKeyboard) {
    const BarItem& item = items[index];
    if (!item.submenu) return chooseOrOpen(items, index);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
                 MAKELPARAM(item.position, FALSE));
    LoopResult loop;
    int step = 0;
    std::optional<POINT> click;
    {
        PopupMenuRequest request{item.submenu, hwnd, POINT{item.rect.left, item.rect.bottom},
                                 TPM_LEFTALIGN | TPM_TOPALIGN};
        request.fromMenuBar = true;
        request.fromKeyboard = withKeyboard;
        auto session = user::openPopupMenuOnDisplay(request);
        loop = runMenuLoop(*session, hwnd);
        step = session->neighbourStep();
        click = session->dismissingClick();
    }
    if (IsWindow(hwnd)) SendMessageW(hwnd, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu), 0);
    Step next;
    if (loop.quit) {
        next.quit = true;
        next.quitCode = loop.quitCode;
        return next;
    }
    if (loop.choice) {
        next.kind = Step::Kind::Choose;
        next.choice = IsWindow(hwnd) ? acceptedChoice(item.submenu, hwnd, loop.choice, true) : 0;
        return next;
    }
    if (loop.closedBy && loop.closedBy->message != WM_KEYDOWN && loop.closedBy->message != WM_SYSKEYDOWN)
        click = loop.closedBy->pt;
    if (step) return byKeyboard(Step{Step::Kind::Open, neighbour(index, step, items.size())});
    // A click on another item opens its menu; a click on this one closes it, as the bar toggles.
    const int clicked = click ? itemAt(items, *click) : -1;
    if (clicked >= 0 && clicked != index) return chooseOrOpen(items, clicked);
    return Step{};
}

// Walks the bar from one item, its menu open at once or only selected, by the mouse or the keys.
void walkBar(HWND hwnd, int index, bool open, bool withKeyboard) {
    const HMENU bar = GetMenu(hwnd);
    auto items = menuBarItems(hwnd);
    if (!bar || items.empty() || index < 0 || !enterMenuMode()) return;
    SendMessageW(hwnd, WM_ENTERMENULOOP, FALSE, 0);
    SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    Step step{open ? Step::Kind::Open : Step::Kind::Select,
              std::min<int>(index, static_cast<int>(items.size()) - 1)};
    step.byKeyboard = withKeyboard;
    while (step.kind == Step::Kind::Open || step.kind == Step::Kind::Select) {
        showOpenItem(hwnd, step.index);
        step = step.kind == Step::Kind::Open ? openMenuOf(hwnd, items, step.index, step.byKeyboard)
                                             : selectWithKeys(hwnd, items, bar, step.index);
    }
    if (IsWindow(hwnd)) {
        showOpenItem(hwnd, -1);
        SendMessageW(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessageW(hwnd, WM_EXITMENULOOP, FALSE, 0);
    }
    leaveMenuMode();
    if (step.quit) PostQuitMessage(step.quitCode);
    if (step.kind == Step::Kind::Choose && step.choice && IsWindow(hwnd))
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(step.choice, 0), 0);
}

}  // namespace

int openMenuBarItem(HWND hwnd) {
    std::lock_guard guard(openLock());
    auto it = openItems().find(hwnd);
    return it == openItems().end() ? -1 : it->second;
}

}  // namespace hv::win32::menus

namespace hv::win32::user {

// WM_SYSCOMMAND's SC_MOUSEMENU: the menu of the bar item under the point opens.
void trackMenuBarAt(HWND hwnd, POINT screen) {
    const int index = menus::itemAt(menus::menuBarItems(hwnd), screen);
    if (index >= 0) menus::walkBar(hwnd, index, true, false);
}

// WM_SYSCOMMAND's SC_KEYMENU: no key selects the first item; a mnemonic opens its item's menu.
void trackMenuBarByKey(HWND hwnd, char16_t key) {
    if (!key) {
        menus::walkBar(hwnd, 0, false, true);
        return;
    }
    const int index = menus::itemWithMnemonic(menus::menuBarItems(hwnd), GetMenu(hwnd), key);
    if (index >= 0) menus::walkBar(hwnd, index, true, true);
}

}  // namespace hv::win32::user
