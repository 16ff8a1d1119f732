// Menus as Windows keeps them: items by position and by command (through submenus), their
// states, and popup menus tracked in a modal loop that keeps the thread's messages flowing.
#include "window_test_support.h"

#include <win32/internal/null_display_menus.h>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

// File-menu command ids. Position and id differ throughout, so a lookup by the wrong mode lands on
// a different item or on none.
constexpr UINT kOpen = 101, kSave = 102, kRecentA = 201, kRecentB = 202, kQuit = 103;

// File > (Open, Save, Recent > (A, B), separator, Quit), on a menu bar.
struct FileMenu {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    FileMenu() {
        AppendMenuW(recent, MF_STRING, kRecentA, u"A");
        // B starts grayed. The enable test relies on this when it reads the previous state back.
        AppendMenuW(recent, MF_STRING | MF_GRAYED, kRecentB, u"B");
        AppendMenuW(file, MF_STRING, kOpen, u"&Open\tCtrl+O");
        AppendMenuW(file, MF_STRING, kSave, u"&Save");
        AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"Recent");
        // The separator takes position 3, so File's positions are Open 0, Save 1, Recent 2,
        // separator 3 and Quit 4.
        AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(file, MF_STRING, kQuit, u"&Quit");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    }
    // Destroying the bar also destroys File and Recent, as the destroy test shows, so this one
    // call frees all three. A test that destroys the bar itself sets m.bar to null first.
    ~FileMenu() { DestroyMenu(bar); }
};

TEST(Menus, CheckAndEnableByCommandReachIntoSubmenusAndAnswerThePreviousState) {
    FileMenu m;
    // By command, the search goes from the bar into File and then into Recent. The value returned
    // is the state before the change.
    EXPECT_EQ(CheckMenuItem(m.bar, kRecentA, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(m.bar, kRecentA, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    // MF_BYCOMMAND is zero, so flags without MF_BYPOSITION look the item up by command.
    EXPECT_EQ(CheckMenuItem(m.bar, kSave, MF_CHECKED), MF_UNCHECKED);
    // Position 1 of File is Save, checked by command from the bar one line above.
    EXPECT_EQ(GetMenuState(m.file, 1, MF_BYPOSITION), MF_CHECKED);

    // B was created grayed, so the previous state reads MF_GRAYED.
    EXPECT_EQ(EnableMenuItem(m.bar, kRecentB, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(m.bar, kOpen, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(m.bar, kOpen, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(m.recent, kRecentB, MF_BYCOMMAND), MF_ENABLED);

    // An item that is not there answers -1; by position the search stays in the menu itself.
    EXPECT_EQ(CheckMenuItem(m.bar, 999, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
    // EnableMenuItem returns a BOOL, so its -1 is compared as an int, with no cast to DWORD.
    EXPECT_EQ(EnableMenuItem(m.bar, 999, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(GetMenuState(m.bar, 999, MF_BYCOMMAND), static_cast<UINT>(-1));
    // The bar holds a single item. By position, position 3 is looked up only in the bar, not in
    // its submenus, so it is not found.
    EXPECT_EQ(CheckMenuItem(m.bar, 3, MF_BYPOSITION | MF_CHECKED), static_cast<DWORD>(-1));
    EXPECT_EQ(CheckMenuItem(m.file, 4, MF_BYPOSITION | MF_CHECKED), MF_UNCHECKED);
    // Position 4 of File is Quit, so the check set by position is visible by command from the bar.
    EXPECT_EQ(GetMenuState(m.bar, kQuit, MF_BYCOMMAND), MF_CHECKED);
}

TEST(Menus, ItemsReadBackByPosition) {
    FileMenu m;
    EXPECT_EQ(GetMenuItemCount(m.bar), 1);
    EXPECT_EQ(GetMenuItemCount(m.file), 5);
    // A value that names no menu gives -1 and sets the last error.
    EXPECT_EQ(GetMenuItemCount(reinterpret_cast<HMENU>(0x1234)), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    // A submenu item: flags in the low byte, the submenu's item count in the high byte.
    EXPECT_EQ(GetMenuState(m.file, 2, MF_BYPOSITION), (2u << 8) | MF_POPUP);
    // A separator reports only its type flag. The plain Open item below reports 0 because it is
    // enabled and unchecked.
    EXPECT_EQ(GetMenuState(m.file, 3, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(m.file, 0, MF_BYPOSITION), 0u);
    EXPECT_EQ(GetMenuItemID(m.file, 0), kOpen);
    // An item that opens a submenu has no command id, so it answers -1, the same as position 9,
    // which does not exist.
    EXPECT_EQ(GetMenuItemID(m.file, 2), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuItemID(m.file, 9), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(m.file, 2), m.recent);
    EXPECT_EQ(GetSubMenu(m.file, 0), nullptr);
    EXPECT_EQ(GetSubMenu(m.bar, 0), m.file);

    // After these inserts File is New, Open, Save, Recent, separator, separator, Quit, Last. The
    // separator goes in before Quit, found by command, and position -1 appends at the end.
    InsertMenuW(m.file, 0, MF_BYPOSITION | MF_STRING, 100, u"New");
    InsertMenuW(m.file, kQuit, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    InsertMenuW(m.file, static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING, 104, u"Last");
    EXPECT_EQ(GetMenuItemID(m.file, 0), 100u);
    EXPECT_EQ(GetMenuState(m.file, 5, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(m.file, 6), kQuit);
    EXPECT_EQ(GetMenuItemID(m.file, 7), 104u);
}

TEST(Menus, InsertMenuItemKeepsEveryFieldItIsGiven) {
    HMENU menu = CreatePopupMenu();
    std::u16string text = u"Mute\tCtrl+M";
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_FTYPE;
    info.fType = MFT_MENUBREAK;
    info.fState = MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT;
    info.wID = 7;
    info.dwItemData = 0x4D;
    info.dwTypeData = text.data();
    ASSERT_TRUE(InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &info));
    // GetMenuState folds the type flag and every state flag into one value.
    EXPECT_EQ(GetMenuState(menu, 7, MF_BYCOMMAND), MFT_MENUBREAK | MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT);

    MENUITEMINFOW read{};
    read.cbSize = sizeof read;
    read.fMask = MIIM_STRING | MIIM_DATA | MIIM_ID | MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &read));
    // With no buffer, cch returns the text length without the terminator: "Mute\tCtrl+M" has 11
    // characters.
    EXPECT_EQ(read.cch, text.size());  // no buffer: the length
    EXPECT_EQ(read.dwItemData, 0x4Du);
    EXPECT_EQ(read.wID, 7u);
    EXPECT_EQ(read.fType, MFT_MENUBREAK);
    // A 5-character buffer takes 4 characters and the terminator. cch then reports the 4
    // characters copied.
    WCHAR small[5];
    read.dwTypeData = small;
    read.cch = 5;
    // FALSE here means by command, so 7 is the item's id, not its position.
    ASSERT_TRUE(GetMenuItemInfoW(menu, 7, FALSE, &read));
    EXPECT_EQ(std::u16string(small), u"Mute");
    EXPECT_EQ(read.cch, 4u);

    info.cbSize = 12;  // a record of no known size
    // A cbSize of no known record size is refused before any field is read.
    EXPECT_FALSE(InsertMenuItemW(menu, 0, TRUE, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DestroyMenu(menu);
}

TEST(Menus, DestroyingAMenuDestroysItsSubmenusAndMenusCannotHoldThemselves) {
    FileMenu m;
    HMENU outer = CreatePopupMenu();
    // Recent already sits inside File, so putting File under Recent would make a cycle.
    EXPECT_FALSE(AppendMenuW(m.recent, MF_POPUP, reinterpret_cast<UINT_PTR>(m.file), u"Loop"));
    EXPECT_FALSE(AppendMenuW(m.file, MF_POPUP, reinterpret_cast<UINT_PTR>(m.file), u"Self"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The bar is not yet anyone's submenu, so it may be attached here.
    EXPECT_TRUE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(m.bar), u"Bar"));
    EXPECT_TRUE(RemoveMenu(outer, 0, MF_BYPOSITION));  // gives the submenu back
    EXPECT_TRUE(IsMenu(m.bar));
    // outer is empty after the removal, so destroying it leaves the bar alive. A second destroy
    // fails because the handle no longer names a menu.
    EXPECT_TRUE(DestroyMenu(outer));
    EXPECT_FALSE(DestroyMenu(outer));
    HMENU bar = m.bar;
    // The copy keeps the handle after the destroy; the handle is then compared with nothing.
    ASSERT_TRUE(DestroyMenu(bar));
    // Destroying the bar took its whole tree with it.
    EXPECT_FALSE(IsMenu(m.file));
    EXPECT_FALSE(IsMenu(m.recent));
    // Set to null so FileMenu's destructor does not destroy the bar a second time.
    m.bar = nullptr;
}

TEST_F(WindowTest, SystemMenuOnlyForWindowsWithOne) {
    HWND framed = makeWindow(WS_OVERLAPPEDWINDOW);
    HWND bare = makeWindow(WS_POPUP);
    HMENU system = GetSystemMenu(framed, FALSE);
    ASSERT_NE(system, nullptr);
    // Repeated calls return the same menu, not a new copy.
    EXPECT_EQ(GetSystemMenu(framed, FALSE), system);
    // Close is the default item of the system menu.
    EXPECT_EQ(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND), MFS_DEFAULT);
    // A WS_POPUP window has no system menu, so it gets none.
    EXPECT_EQ(GetSystemMenu(bare, FALSE), nullptr);
    // Reverting returns null, and the handle obtained earlier stops being a menu.
    EXPECT_EQ(GetSystemMenu(framed, TRUE), nullptr);
    EXPECT_FALSE(IsMenu(system));
}

class PopupMenuTest : public WindowTest {
protected:
    void TearDown() override {
        // Resets the chooser, which may hold references to a finished test's locals.
        nulldisplay::setMenuChooser(nullptr);
        WindowTest::TearDown();
    }
    static int timerCount(HWND hwnd) {
        // Counts the WM_TIMER messages logged for hwnd since the last clear of the log.
        return static_cast<int>(MessageLog::instance().messagesOf(hwnd, {WM_TIMER}).size());
    }
};

TEST_F(PopupMenuTest, ChoiceArrivesWhileTimersKeepTicking) {
    // With the manual clock the timer falls due only when the chooser advances time, so the count
    // of ticks is exact.
    hv::win32::useManualMessageClock(true);
    HWND owner = makeWindow();
    FileMenu m;
    SetTimer(owner, 1, 10, nullptr);
    int polls = 0;
    // The chooser is polled again and again while the loop runs. Each poll without a choice
    // advances the clock by one 10 ms interval, so one WM_TIMER is dispatched between polls. Three
    // ticks take three such polls, and a fourth poll returns kSave, hence polls >= 4.
    nulldisplay::setMenuChooser([&](const hv::win32::PopupMenuRequest& request) -> std::optional<UINT> {
        EXPECT_EQ(request.menu, m.file);
        EXPECT_EQ(request.at.x, 40);
        ++polls;
        if (timerCount(owner) >= 3) return kSave;
        hv::win32::advanceMessageClock(10);
        return std::nullopt;
    });
    MessageLog::instance().clear();
    // TPM_RETURNCMD makes the chosen id the return value. The menu opens at x = 40, which the
    // chooser checks.
    UINT chosen = TrackPopupMenu(m.file, TPM_RIGHTBUTTON | TPM_RETURNCMD, 40, 50, 0, owner, nullptr);
    EXPECT_EQ(chosen, kSave);
    EXPECT_EQ(timerCount(owner), 3);
    EXPECT_GE(polls, 4);
    // WM_MENUSELECT comes after WM_UNINITMENUPOPUP and before the loop is left.
    const std::vector<UINT> menuMessages = {WM_ENTERMENULOOP,   WM_INITMENU,   WM_INITMENUPOPUP,
                                            WM_UNINITMENUPOPUP, WM_MENUSELECT, WM_EXITMENULOOP};
    EXPECT_EQ(MessageLog::instance().messagesOf(owner, menuMessages), menuMessages);
    EXPECT_EQ(hv::win32::test::drainQueue(), std::vector<UINT>{});  // the command was returned, not posted
}

TEST_F(PopupMenuTest, ChoicesThatAreNoCommandDismissTheMenu) {
    HWND owner = makeWindow();
    FileMenu m;
    struct Case {
        UINT choice;
        UINT expected;
    };
    // Only an enabled item that exists counts as a choice. Grayed B, the missing id 999 and the
    // choice 0 all close the menu and return 0.
    const Case cases[] = {{kRecentA, kRecentA}, {kRecentB, 0}, {999, 0}, {0, 0}};
    for (const Case& c : cases) {
        nulldisplay::chooseMenuCommand(c.choice);
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(m.file, TPM_RETURNCMD, 0, 0, 0, owner, nullptr)),
                  c.expected)
            << c.choice;
    }
    // The submenu holding the chosen item was opened on the way, so its owner could prepare it.
    MessageLog::instance().clear();
    nulldisplay::chooseMenuCommand(kRecentA);
    TrackPopupMenu(m.file, TPM_RETURNCMD, 0, 0, 0, owner, nullptr);
    std::vector<WPARAM> opened;
    for (auto& e : MessageLog::instance().entries())
        if (e.message == WM_INITMENUPOPUP) opened.push_back(e.wParam);
    // File is initialised first and Recent second, on the way to the chosen item inside Recent.
    EXPECT_EQ(opened,
              (std::vector<WPARAM>{reinterpret_cast<WPARAM>(m.file), reinterpret_cast<WPARAM>(m.recent)}));
}

TEST_F(PopupMenuTest, WithoutReturnCmdTheChoiceIsPostedAsACommand) {
    HWND owner = makeWindow();
    FileMenu m;
    nulldisplay::chooseMenuCommand(kOpen);
    // Without TPM_RETURNCMD the return value only reports success, and the id travels in a posted
    // WM_COMMAND.
    EXPECT_TRUE(TrackPopupMenu(m.file, 0, 0, 0, 0, owner, nullptr));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, kOpen);
    // lParam 0 marks the command as coming from a menu, not from a control.
    EXPECT_EQ(msg.lParam, 0);
}

TEST_F(PopupMenuTest, QuitMetInsideTheLoopIsPostedAgainAndEscapeDismisses) {
    HWND owner = makeWindow();
    FileMenu m;
    // The quit is posted from inside the loop. Tracking stops with 0, and WM_QUIT is put back in
    // the queue so the outer loop still sees it, with its exit code 3.
    nulldisplay::setMenuChooser([](const hv::win32::PopupMenuRequest&) -> std::optional<UINT> {
        PostQuitMessage(3);
        return std::nullopt;
    });
    EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);

    // Foreground and focus are needed so that the Escape pressed in the chooser reaches the menu
    // loop.
    SetForegroundWindow(owner);
    SetFocus(owner);
    nulldisplay::setMenuChooser([](const hv::win32::PopupMenuRequest&) -> std::optional<UINT> {
        nulldisplay::pressKey(VK_ESCAPE);
        return std::nullopt;
    });
    EXPECT_EQ(TrackPopupMenu(m.file, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
}

TEST_F(PopupMenuTest, RejectsBadArgumentsAndNesting) {
    HWND owner = makeWindow();
    FileMenu m;
    EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x10), TPM_RETURNCMD, 0, 0, 0, owner, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    // A null owner is refused with its own error, separate from the bad-menu case above.
    EXPECT_FALSE(TrackPopupMenu(m.file, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DWORD nestedError = 0;
    // The nested call is tried while the outer loop is running. The chooser then returns 0 so the
    // outer loop ends.
    nulldisplay::setMenuChooser([&](const hv::win32::PopupMenuRequest&) -> std::optional<UINT> {
        EXPECT_FALSE(TrackPopupMenu(m.file, TPM_RETURNCMD, 0, 0, 0, owner, nullptr));
        nestedError = GetLastError();
        return 0;
    });
    TrackPopupMenu(m.file, TPM_RETURNCMD, 0, 0, 0, owner, nullptr);
    EXPECT_EQ(nestedError, static_cast<DWORD>(ERROR_POPUP_ALREADY_ACTIVE));
}

}  // namespace
