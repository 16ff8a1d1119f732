// The menu bar of a window: where it lies in the frame, and how clicks on it and the menu keys
// (F10, Alt alone, Alt with a mnemonic, the arrows) open its menus and choose a command.
#include "window_test_support.h"

#include <win32/internal/menu_bar.h>
#include <win32/internal/null_display.h>
#include <win32/internal/null_display_menus.h>

namespace {

using hv::win32::test::MessageLog;
namespace nulldisplay = hv::win32::nulldisplay;
namespace menus = hv::win32::menus;

// Command ids for the three commands reachable from the bar. The tests read them back as the
// wParam of WM_COMMAND, so they must differ from each other.
constexpr UINT kOpen = 101, kQuit = 102, kZoom = 201, kAbout = 301;

// "&File" (Open, Quit), "&View" (Zoom), and "&About" as a command on the bar itself.
struct BarMenus {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU view = CreatePopupMenu();
    BarMenus() {
        AppendMenuW(file, MF_STRING, kOpen, u"&Open\tCtrl+O");
        AppendMenuW(file, MF_STRING, kQuit, u"&Quit");
        AppendMenuW(view, MF_STRING, kZoom, u"&Zoom");
        // With MF_POPUP the submenu handle goes in the id slot. The bar then holds File at
        // position 0, View at 1 and About at 2, a plain command with no submenu, and the tests
        // index items by those positions.
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View");
        AppendMenuW(bar, MF_STRING, kAbout, u"&About");
    }
};

// Each test starts with a visible framed window that carries the bar and is foreground and
// focused, so simulated key presses reach it. Its setup traffic has already been pumped and
// dropped from the log.
class MenuBarTest : public hv::win32::test::WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        hwnd_ = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        // The menu is set before the pump, so the frame is laid out with the bar already in it.
        SetMenu(hwnd_, m_.bar);
        SetForegroundWindow(hwnd_);
        SetFocus(hwnd_);
        hv::win32::test::pumpMessages();
        // Cleared after the pump, so each test's log holds only what the test itself caused.
        MessageLog::instance().clear();
    }
    void TearDown() override {
        // The chooser can capture this test's locals by reference. Resetting it keeps a later test
        // from calling a lambda whose captures are gone.
        nulldisplay::setMenuChooser(nullptr);
        WindowTest::TearDown();
    }

    POINT centreOf(int item) {
        // Item rects share the bar's top and bottom, and the bar's bottom matches the client
        // origin after ClientToScreen, so the point is in screen coordinates, as moveMouse takes
        // them. For example, a rect {0,20,42,39} gives (21,29) by integer division.
        auto items = menus::menuBarItems(hwnd_);
        // at() throws for an index past the last item, rather than reading past the vector.
        const RECT& r = items.at(item).rect;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void clickAt(POINT p) {
        nulldisplay::moveMouse(p.x, p.y);
        nulldisplay::pressMouse(VK_LBUTTON);
        nulldisplay::releaseMouse(VK_LBUTTON);
    }
    void tap(UINT vk) {
        nulldisplay::pressKey(vk);
        nulldisplay::releaseKey(vk);
    }
    // The commands the window was given, after pumping what waits.
    std::vector<WPARAM> commands() {
        std::vector<WPARAM> ids;
        for (auto& e : hv::win32::test::pumpedMessages({WM_COMMAND})) ids.push_back(e.wParam);
        return ids;
    }
    // The menus opened, and each time the bar's selected item.
    void chooseInOrder(std::vector<std::pair<HMENU, UINT>> script) {
        // Each time the menu loop polls, the installed chooser records the menu and the bar item
        // open at that moment. It answers with the next scripted choice and checks that the
        // scripted menu is the one shown. The script is copied into the lambda, and the mutable
        // step counter lives in that copy, so each call to chooseInOrder starts again at step 0.
        nulldisplay::setMenuChooser(
            [this, script, step = std::size_t{0}](
                const hv::win32::PopupMenuRequest& request) mutable -> std::optional<UINT> {
                opened_.push_back(request.menu);
                selected_.push_back(menus::openMenuBarItem(hwnd_));
                EXPECT_TRUE(request.fromMenuBar);
                // Once the script is used up the answer is 0, which ends the loop without a
                // command.
                if (step >= script.size()) return 0;
                auto [menu, choice] = script[step++];
                EXPECT_EQ(request.menu, menu);
                return choice;
            });
    }

    BarMenus m_;
    HWND hwnd_ = nullptr;
    // Filled only by the chooser from chooseInOrder, so a test must clear them itself between
    // runs.
    std::vector<HMENU> opened_;
    std::vector<int> selected_;
};

TEST_F(MenuBarTest, BarLiesBetweenCaptionAndClientItemsAsWideAsTheirLabels) {
    RECT window, client;
    GetWindowRect(hwnd_, &window);
    GetClientRect(hwnd_, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    const RECT bar = menus::menuBarRect(hwnd_);
    // The bar's bottom edge is the client area's top edge, so nothing lies between the bar and the
    // client.
    EXPECT_EQ(bar.bottom, origin.y);
    EXPECT_EQ(bar.bottom - bar.top, GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(bar.left, origin.x);
    // This amounts to bar.top >= window.top + SM_CYCAPTION, which puts the bar wholly below the
    // caption.
    EXPECT_GT(bar.top, window.top + GetSystemMetrics(SM_CYCAPTION) - 1);
    auto items = menus::menuBarItems(hwnd_);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, u"File");
    // The expected width is 4 * 7 plus kBarItemPadding on both sides. The 4 is the length of
    // "File" once the mnemonic ampersand is dropped, as the label check above shows.
    EXPECT_EQ(items[0].rect,
              (RECT{bar.left, bar.top, bar.left + 4 * 7 + 2 * menus::kBarItemPadding, bar.bottom}));
    EXPECT_EQ(items[1].rect.left, items[0].rect.right);
    EXPECT_EQ(items[2].submenu, nullptr);
    // The bar answers the hit test; the caption above it does not.
    POINT inBar = centreOf(1);
    // WM_NCHITTEST carries screen coordinates in lParam, which is what centreOf returns.
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(inBar.x, inBar.y)), HTMENU);
    // A window without a menu has no bar.
    SetMenu(hwnd_, nullptr);
    // The bar goes back after this check, so the window ends the test with the menu SetUp gave it.
    const RECT none = menus::menuBarRect(hwnd_);
    EXPECT_TRUE(IsRectEmpty(&none));
    SetMenu(hwnd_, m_.bar);
}

TEST_F(MenuBarTest, ClickOpensTheItemsMenuBelowItAndTheChoiceComesAsACommand) {
    const POINT file = centreOf(0);
    std::optional<POINT> at;
    // The chooser answers at its first poll, so the loop runs once, and `at` records where the
    // menu was placed.
    nulldisplay::setMenuChooser([&](const hv::win32::PopupMenuRequest& request) -> std::optional<UINT> {
        at = request.at;
        EXPECT_EQ(request.menu, m_.file);
        // While File's menu is showing, the bar reports item 0 as open.
        EXPECT_EQ(menus::openMenuBarItem(hwnd_), 0);
        return kOpen;
    });
    clickAt(file);
    EXPECT_EQ(commands(), std::vector<WPARAM>{kOpen});
    auto items = menus::menuBarItems(hwnd_);
    ASSERT_TRUE(at);
    // The menu opens at the item's bottom-left corner.
    EXPECT_EQ(at->x, items[0].rect.left);
    EXPECT_EQ(at->y, items[0].rect.bottom);
    // -1 means no bar item is open, so the loop has fully ended before the command is read.
    EXPECT_EQ(menus::openMenuBarItem(hwnd_), -1);

    // What the window hears, in order, with the bar's menu loop flag (FALSE) and its menus.
    MessageLog::instance().clear();
    chooseInOrder({{m_.file, kQuit}});
    clickAt(POINT{file.x + 6, file.y});  // not a double click on the bar
    hv::win32::test::pumpMessages();
    std::vector<std::pair<UINT, WPARAM>> heard;
    // Only this window's menu-loop messages and commands are kept. Other traffic, such as mouse
    // and paint messages, is filtered out.
    for (auto& e : MessageLog::instance().entries()) {
        if (e.hwnd == hwnd_ &&
            (e.message == WM_ENTERMENULOOP || e.message == WM_INITMENU || e.message == WM_INITMENUPOPUP ||
             e.message == WM_UNINITMENUPOPUP || e.message == WM_EXITMENULOOP || e.message == WM_COMMAND))
            heard.emplace_back(e.message, e.wParam);
    }
    const auto bar = reinterpret_cast<WPARAM>(m_.bar), fileMenu = reinterpret_cast<WPARAM>(m_.file);
    // The WM_COMMAND comes after WM_EXITMENULOOP, so the command arrives only once the menu loop
    // is over.
    EXPECT_EQ(heard, (std::vector<std::pair<UINT, WPARAM>>{{WM_ENTERMENULOOP, FALSE},
                                                           {WM_INITMENU, bar},
                                                           {WM_INITMENUPOPUP, fileMenu},
                                                           {WM_UNINITMENUPOPUP, fileMenu},
                                                           {WM_EXITMENULOOP, FALSE},
                                                           {WM_COMMAND, kQuit}}));
}

// A click on another item while a menu is open opens that one instead; a click on a command of
// the bar chooses it at once.
TEST_F(MenuBarTest, ClickOnAnotherItemSwitchesMenusAndBarCommandsNeedNoMenu) {
    const POINT view = centreOf(1);
    int polls = 0;
    // Each poll is recorded. While File is open the answer is nullopt, meaning nothing has been
    // chosen yet; once View is open the answer is kZoom.
    nulldisplay::setMenuChooser([&](const hv::win32::PopupMenuRequest& request) -> std::optional<UINT> {
        opened_.push_back(request.menu);
        // polls makes the simulated click happen only on the first poll. Without it every poll
        // would click View again.
        if (polls++ == 0) clickAt(view);  // the user clicks View while File is open
        return request.menu == m_.view ? std::optional<UINT>(kZoom) : std::nullopt;
    });
    clickAt(centreOf(0));
    EXPECT_EQ(commands(), std::vector<WPARAM>{kZoom});
    // Exactly one entry for each menu shows that the switch happened before File was polled a
    // second time.
    EXPECT_EQ(opened_, (std::vector<HMENU>{m_.file, m_.view}));

    opened_.clear();
    // About has no submenu, so the chooser is never called and opened_ stays empty.
    clickAt(centreOf(2));
    EXPECT_EQ(commands(), std::vector<WPARAM>{kAbout});
    EXPECT_TRUE(opened_.empty());
}

TEST_F(MenuBarTest, MenuKeysWalkTheBar) {
    struct Case {
        const char* name;
        std::function<void(MenuBarTest&)> keys;
        std::vector<std::pair<HMENU, UINT>> script;
        std::vector<WPARAM> expected;
    };
    BarMenus& m = m_;
    // Each case starts from the bar at rest. F10 selects File, Right moves to View, and Down opens
    // it. Alt alone selects File and Left wraps round to About, item 2, which Return chooses with
    // no menu opened. Alt+V opens View by its mnemonic. Escape leaves the bar with nothing chosen.
    // Q is the mnemonic of no bar item, since Quit lives inside File, so nothing opens.
    const Case cases[] = {
        {"f10-right-down-opens-view",
         [](MenuBarTest& t) { t.tap(VK_F10), t.tap(VK_RIGHT), t.tap(VK_DOWN); },
         {{m.view, kZoom}},
         {kZoom}},
        {"alt-alone-then-return-on-a-bar-command",
         [](MenuBarTest& t) { t.tap(VK_MENU), t.tap(VK_LEFT), t.tap(VK_RETURN); },
         {},
         {kAbout}},
        {"alt-with-mnemonic-opens-its-menu",
         [](MenuBarTest& t) {
             // Alt is held down across the letter so that the pair counts as a mnemonic. A
             // separate Alt tap would only select the bar.
             nulldisplay::pressKey(VK_MENU);
             t.tap('V');
             nulldisplay::releaseKey(VK_MENU);
         },
         {{m.view, kZoom}},
         {kZoom}},
        {"escape-leaves-the-bar", [](MenuBarTest& t) { t.tap(VK_F10), t.tap(VK_ESCAPE); }, {}, {}},
        {"alt-with-a-letter-no-item-has",
         [](MenuBarTest& t) {
             nulldisplay::pressKey(VK_MENU);
             t.tap('Q');
             nulldisplay::releaseKey(VK_MENU);
         },
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened_.clear();
        // Installs a fresh chooser for each case, so the step counter starts at 0 again.
        chooseInOrder(c.script);
        c.keys(*this);
        EXPECT_EQ(commands(), c.expected);
        // Equal sizes mean each scripted menu opened once and no other menu opened; an empty
        // script means no menu opened at all.
        EXPECT_EQ(opened_.size(), c.script.size());
        // Every case must leave the bar closed, or the next case's keys would start from a
        // selected item.
        EXPECT_EQ(menus::openMenuBarItem(hwnd_), -1);
    }
}

}  // namespace
