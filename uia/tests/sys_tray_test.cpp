// The tray icon on the null display: the record the shell gets, the item tree, and what double
// and right clicks do, with a scripted user choosing from the popup menu.
#include "uia_test_support.h"

#include <uia/events.h>
#include <uia/menu.h>
#include <uia/sys_tray.h>

#include <win32/internal/menus.h>
#include <win32/internal/null_display.h>
#include <win32/internal/null_display_menus.h>
#include <win32/internal/null_display_tray.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using HV::UIA::SysTray;
using HV::UIA::SysTrayItem;
namespace nulldisplay = hv::win32::nulldisplay;
namespace menus = hv::win32::menus;

// Records the commands it gets; takes those it is told to.
class Handler : public HV::UIA::EventTarget {
public:
    // Every command id the handler got, in order, whether it took it or not.
    std::vector<int> commands;
    // Decides the answer; by default every command is taken, so nothing reaches the application
    // unless a test changes this.
    std::function<bool(int)> takes = [](int) { return true; };
    // Runs before `takes`, so a test can act during the dispatch itself, for example by rebuilding
    // the menu.
    std::function<void(int)> onCommand;
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t) override {
        if (code != HV::UIA::Event::kCommand) return false;
        const int id = static_cast<HV::UIA::CommandEventData*>(data)->commandId;
        commands.push_back(id);
        if (onCommand) onCommand(id);
        return takes(id);
    }
};

// The tray is one shared instance for all tests, so TearDown removes its icon, its items and its
// menu-open command; otherwise the next test would inherit them.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        nulldisplay::resetForTests();
        app = new HV::UIA::test::TestApp;
        // Records the commands that reach the application, which are the ones the handler
        // declined, and returns false.
        app->onEvent = [this](std::uint32_t code, void* data, std::uintptr_t) {
            if (code == HV::UIA::Event::kCommand)
                appCommands.push_back(static_cast<HV::UIA::CommandEventData*>(data)->commandId);
            return false;
        };
        ASSERT_TRUE(module.setApplication(app));
    }
    void TearDown() override {
        tray.removeIcon();
        tray.clearMenu();
        tray.setMenuOpenCommand(0);
        // Messages posted during the test are delivered before the null display is reset.
        HV::UIA::test::pumpMessages();
        nulldisplay::resetForTests();
    }

    // Shows the icon with the handler and the items Show (default) | Mode: [A (checked), B] | - | Quit.
    void showIconWithMenu() {
        ASSERT_TRUE(tray.addIcon(&handler, nullptr, u"Velmo"));
        tray.addMenuItem(-1, u"Show", 10, 0, 0);
        // Command 20 is Mode; A and B name 20 as their parent, so they become its submenu.
        tray.addMenuItem(-1, u"Mode", 20, 0, 0);
        tray.addMenuItem(-1, u"A", 21, HV::UIA::MenuItemFlag::kChecked, 20);
        tray.addMenuItem(-1, u"B", 22, 0, 20);
        tray.addSeparator(-1, 0);
        tray.addMenuItem(-1, u"Quit", HV::UIA::Command::kQuit, 0, 0);
        tray.setDefaultCommand(10);
    }
    void rightClick() {
        // An ASSERT failure here ends only this helper, not the test. Pumping delivers what the
        // click posted before the test checks the results.
        ASSERT_TRUE(nulldisplay::clickTrayIcon(tray.window(), SysTray::kIconId, VK_RBUTTON));
        HV::UIA::test::pumpMessages();
    }

    HV::UIA::test::TempRoot root;
    HV::UIA::test::TestModule module;
    HV::UIA::test::TestApp* app = nullptr;
    std::vector<int> appCommands;
    Handler handler;
    SysTray& tray = SysTray::instance();
};

TEST_F(TrayTest, TheTooltipKeepsAtMost126UnitsAndNeverHalfAPair) {
    const std::u16string pair = u"\U0001F3B5";
    struct Case {
        std::u16string tip;
        std::u16string shown;
    };
    const Case cases[] = {
        {std::u16string(200, u'x'), std::u16string(126, u'x')},
        {std::u16string(127, u'x'), std::u16string(126, u'x')},
        {std::u16string(126, u'x'), std::u16string(126, u'x')},
        {std::u16string(125, u'x') + pair, std::u16string(125, u'x')},
        {std::u16string(124, u'x') + pair, std::u16string(124, u'x') + pair},
        {std::u16string(124, u'x') + pair + u"y", std::u16string(124, u'x') + pair},
        {u"", u""},
    };
    for (const Case& c : cases) {
        // The tooltip's length identifies the failing case.
        SCOPED_TRACE(c.tip.size());
        WCHAR field[128];
        // The '#' fill means a missing terminator would show up as extra '#' units in the
        // read-back text.
        std::fill(std::begin(field), std::end(field), u'#');
        SysTray::copyTooltip(c.tip.c_str(), field);
        // At most 126 units are kept. 125 'x' plus a pair is 127 units, and keeping 126 would
        // split the pair, so the high surrogate is dropped too; 124 'x' plus a pair is exactly 126
        // units and fits.
        EXPECT_EQ(std::u16string(field), c.shown);
    }

    // What the shell gets.
    const std::u16string longTip(200, u'x');
    ASSERT_TRUE(tray.addIcon(&handler, nullptr, longTip.c_str()));
    auto icons = hv::win32::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    // The shell record gets the same trimmed text that copyTooltip produces.
    EXPECT_EQ(icons[0].tip, std::u16string(126, u'x'));
}

TEST_F(TrayTest, TheIconLivesOnAMessageOnlyWindowFromAddToRemove) {
    ASSERT_TRUE(tray.addIcon(&handler, nullptr, u"Velmo"));
    HWND window = tray.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"SysTrayWndClass", u"SysTrayWindow"), window);
    auto icons = hv::win32::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, window);
    EXPECT_EQ(icons[0].id, 1u);
    EXPECT_EQ(icons[0].callbackMessage, 0x8002u);
    EXPECT_EQ(icons[0].tip, u"Velmo");

    EXPECT_TRUE(tray.modifyIcon(nullptr, u"Velmo (no device)"));
    EXPECT_EQ(hv::win32::trayIcons().at(0).tip, u"Velmo (no device)");
    // A second add reuses the same window and changes the one icon; it does not add another.
    EXPECT_TRUE(tray.addIcon(&handler, nullptr, u"Again")) << "a second add changes the icon it has";
    EXPECT_EQ(tray.window(), window);
    ASSERT_EQ(hv::win32::trayIcons().size(), 1u);

    EXPECT_TRUE(tray.removeIcon());
    EXPECT_TRUE(hv::win32::trayIcons().empty());
    // Removing the icon destroys the window and unregisters its class, and window() answers null
    // afterwards.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(tray.window(), nullptr);
    WNDCLASSW wc{};
    EXPECT_FALSE(GetClassInfoW(nullptr, u"SysTrayWndClass", &wc)) << "the class went with the window";
}

TEST_F(TrayTest, ItemsGoWhereTheirPositionAndParentSay) {
    // -1 appends and 0 inserts at the front, so after b the list is [b, a]. A parent is the
    // command id of an item anywhere in the tree: c goes under a (id 1), and the separator and d
    // go under c (id 3), giving [d, separator].
    tray.addMenuItem(-1, u"a", 1, 0, 0);
    tray.addMenuItem(0, u"b", 2, 0, 0);
    tray.addMenuItem(-1, u"c", 3, 0, 1);
    tray.addSeparator(-1, 3);
    tray.addMenuItem(0, u"d", 4, 0, 3);
    // The item lands last at the top level: [b, a, e].
    tray.addMenuItem(5, u"e", 5, 0, 99);  // an unknown parent: the top list, and 5 is past its end
    const auto& items = tray.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, u"b");
    EXPECT_EQ(items[1].text, u"a");
    EXPECT_EQ(items[2].text, u"e");
    ASSERT_EQ(items[1].subItems.size(), 1u);
    const SysTrayItem& c = items[1].subItems[0];
    ASSERT_EQ(c.subItems.size(), 2u);
    EXPECT_EQ(c.subItems[0].text, u"d");
    EXPECT_TRUE(c.subItems[1].separator);

    tray.setDefaultCommand(2);
    tray.setMenuOpenCommand(7);
    // clearMenu empties the tree and resets the default command to 0.
    tray.clearMenu();
    EXPECT_TRUE(tray.items().empty());
    EXPECT_EQ(tray.defaultCommand(), 0);
    EXPECT_EQ(tray.menuOpenCommand(), 7) << "clearMenu keeps the menu-open command";
}

TEST_F(TrayTest, DoubleClickRunsTheDefaultCommandWithoutAMenu) {
    showIconWithMenu();
    // The handler gets the default command 10 directly, and no popup is opened.
    ASSERT_TRUE(nulldisplay::doubleClickTrayIcon(tray.window(), SysTray::kIconId, VK_LBUTTON));
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(handler.commands, std::vector<int>{10});
    EXPECT_TRUE(nulldisplay::openedPopupMenus().empty());

    // Without a default command a double click does nothing; a left click never does.
    tray.setDefaultCommand(0);
    ASSERT_TRUE(nulldisplay::doubleClickTrayIcon(tray.window(), SysTray::kIconId, VK_LBUTTON));
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(handler.commands, std::vector<int>{10});
    EXPECT_TRUE(appCommands.empty());
}

TEST_F(TrayTest, RightClickShowsTheItemTreeAtTheCursorAndRunsTheChoice) {
    showIconWithMenu();
    // The cursor position becomes the menu's anchor, which is checked against the opened record
    // below.
    nulldisplay::moveMouse(1800, 1060);
    std::optional<menus::Menu> shown;
    std::optional<menus::Menu> shownSub;
    // The chooser snapshots the menu while it is open, because the menu is destroyed once the
    // choice is made, and picks 21 (A).
    nulldisplay::setMenuChooser([&](const hv::win32::PopupMenuRequest& request) -> std::optional<UINT> {
        shown = menus::snapshot(request.menu);
        // Item 1 is Mode; its submenu holds A and B.
        if (shown && shown->items.size() > 1) shownSub = menus::snapshot(shown->items[1].submenu);
        return 21u;
    });
    rightClick();

    auto opened = nulldisplay::openedPopupMenus();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].owner, tray.window());
    EXPECT_EQ(opened[0].at.x, 1800);
    EXPECT_EQ(opened[0].at.y, 1060);
    // TPM_RETURNCMD makes the popup return the chosen id instead of posting WM_COMMAND, so the
    // tray dispatches the choice itself.
    EXPECT_EQ(opened[0].flags & (TPM_RIGHTBUTTON | TPM_RETURNCMD), TPM_RIGHTBUTTON | TPM_RETURNCMD);
    EXPECT_FALSE(IsMenu(opened[0].menu)) << "the menu goes once the choice is made";

    ASSERT_TRUE(shown && shownSub);
    ASSERT_EQ(shown->items.size(), 4u);
    EXPECT_EQ(shown->items[0].text, u"Show");
    EXPECT_EQ(shown->items[0].state & MFS_DEFAULT, MFS_DEFAULT) << "the default command is bold";
    EXPECT_EQ(shown->items[1].text, u"Mode");
    EXPECT_TRUE(shown->items[2].isSeparator());
    EXPECT_EQ(shown->items[3].id, static_cast<UINT>(HV::UIA::Command::kQuit));
    EXPECT_EQ(shown->items[3].state & MFS_DEFAULT, 0u);
    ASSERT_EQ(shownSub->items.size(), 2u);
    EXPECT_EQ(shownSub->items[0].state & MFS_CHECKED, MFS_CHECKED);
    EXPECT_EQ(shownSub->items[1].id, 22u);

    // The handler takes 21, so nothing goes on to the application.
    EXPECT_EQ(handler.commands, std::vector<int>{21});
    EXPECT_TRUE(appCommands.empty());
}

TEST_F(TrayTest, MenuChoicesAreDispatchedOnceAndGoToTheApplicationWhenTheHandlerDeclines) {
    showIconWithMenu();
    struct Case {
        UINT choice;
        std::vector<int> handled;
        std::vector<int> toApplication;
    };
    // The handler declines only 22, so that choice alone goes on to the application.
    handler.takes = [](int id) { return id != 22; };
    // Choosing the default command from the menu dispatches it once, and choice 0 means the menu
    // was dismissed, so nothing is dispatched.
    const Case cases[] = {
        {10, {10}, {}},  // the default command from the menu: once
        {0, {}, {}},     // dismissed
        {22, {22}, {22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        handler.commands.clear();
        appCommands.clear();
        nulldisplay::chooseMenuCommand(c.choice);
        rightClick();
        EXPECT_EQ(handler.commands, c.handled);
        EXPECT_EQ(appCommands, c.toApplication);
    }

    // Quit reaches the application, which quits.
    handler.takes = [](int) { return false; };
    // Declined by the handler, Quit reaches the application, which starts quitting.
    nulldisplay::chooseMenuCommand(HV::UIA::Command::kQuit);
    rightClick();
    EXPECT_TRUE(app->isQuitting());
}

TEST_F(TrayTest, TheMenuOpenCommandRunsFirstAndMayRebuildTheItems) {
    ASSERT_TRUE(tray.addIcon(&handler, nullptr, u"Velmo"));
    tray.setMenuOpenCommand(5);

    // No items: the command runs and no menu shows.
    rightClick();
    EXPECT_EQ(handler.commands, std::vector<int>{5});
    EXPECT_TRUE(nulldisplay::openedPopupMenus().empty());

    // Rebuilding inside the command shows that the items are read only after the command runs, so
    // the popup holds "Fresh" alone.
    handler.onCommand = [this](int id) {
        if (id != 5) return;
        tray.clearMenu();
        tray.addMenuItem(-1, u"Fresh", 6, 0, 0);
    };
    std::optional<menus::Menu> shown;
    nulldisplay::setMenuChooser([&](const hv::win32::PopupMenuRequest& request) -> std::optional<UINT> {
        shown = menus::snapshot(request.menu);
        return 0u;
    });
    rightClick();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->items.size(), 1u);
    EXPECT_EQ(shown->items[0].text, u"Fresh");
    // The chooser returned 0, so only the two menu-open dispatches were made.
    EXPECT_EQ(handler.commands, (std::vector<int>{5, 5}));
}

}  // namespace
