// The control panel's shell at the level of its events, on the null display: start-up, the menu
// commands and their check marks, the close box, the tray icon and its menu, and the end.
#include "menu_items.h"
#include "running_panel.h"

#include "control_panel_settings.h"

#include <gp/registry_key.h>
#include <gp/text_conversion.h>
#include <gwd/manager_container.h>
#include <gwd/text_panel.h>
#include <hwa/audio_interface_device.h>
#include <style/compiled_style_sheet.h>
#include <uia/sys_tray.h>

#include <win32/internal/null_display_menus.h>
#include <win32/internal/tray_icons.h>

#include <boost/make_shared.hpp>

#include <optional>

namespace {

using cpltest::RunningPanel;
namespace nulldisplay = hv::win32::nulldisplay;

constexpr const char16_t* kTitle = u"Halverd Korvane Velmo Control Panel";

std::vector<std::u16string> menuTexts(HMENU menu) {
    std::vector<std::u16string> texts;
    for (const auto& item : cpltest::menuItems(menu)) texts.push_back(item.first);
    return texts;
}

class PanelShell : public RunningPanel {
protected:
    // The check mark of a menu item after its menu opened, as the window system asks for it.
    bool checkedWhenOpened(int menuIndex, int commandId) {
        const HMENU popup = GetSubMenu(GetMenu(hwnd()), menuIndex);
        SendMessageW(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), menuIndex);
        return (GetMenuState(popup, static_cast<UINT>(commandId), MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    // Right-clicks the tray icon and picks `choice` (0: closes the menu); the menu's texts.
    std::vector<std::u16string> trayMenu(UINT choice = 0) {
        std::vector<std::u16string> texts;
        nulldisplay::setMenuChooser([&](const hv::win32::PopupMenuRequest& request) -> std::optional<UINT> {
            texts = menuTexts(request.menu);
            return choice;
        });
        EXPECT_TRUE(nulldisplay::clickTrayIcon(HV::UIA::SysTray::instance().window(), 1, VK_RBUTTON));
        HV::UIA::test::pumpMessages();
        nulldisplay::setMenuChooser(nullptr);
        return texts;
    }
    void doubleClickTray() {
        EXPECT_TRUE(nulldisplay::doubleClickTrayIcon(HV::UIA::SysTray::instance().window(), 1, VK_LBUTTON));
        HV::UIA::test::pumpMessages();
    }
};

TEST_F(PanelShell, StartShowsTheFixedWindowTheMenuBarAndTheTrayIcon) {
    ASSERT_TRUE(start());
    ASSERT_NE(hwnd(), nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_TRUE(window()->isShown());
    WCHAR title[128] = {};
    GetWindowTextW(hwnd(), title, 128);
    EXPECT_EQ(std::u16string(title), kTitle);
    // Fixed size: no sizing border, no maximise box; the client area is the root panel's size.
    const LONG style = GetWindowLongW(hwnd(), GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    RECT client{};
    GetClientRect(hwnd(), &client);
    EXPECT_EQ(client.right, window()->panel()->size().width);
    EXPECT_EQ(client.bottom, window()->panel()->size().height);
    EXPECT_GT(client.right, 0);
    EXPECT_EQ(window()->getRootWidget(), window()->panel());
    // The widgets are styled by the style engine's compiled sheet of the skin.
    HV::GWD::StyleSheetManager* sheets = HV::GWD::ManagerContainer::getStyleSheetManager();
    ASSERT_NE(sheets, nullptr);
    EXPECT_NE(dynamic_cast<HV::GWD::CompiledStyleSheet*>(&sheets->activeSheet()), nullptr);
    EXPECT_EQ(sheets->activeName(), "DefaultStyles.txt");

    EXPECT_EQ(menuTexts(GetMenu(hwnd())), (std::vector<std::u16string>{u"&File", u"&View", u"&Help"}));

    const std::vector<hv::win32::TrayIcon> icons = hv::win32::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, kTitle);
    EXPECT_EQ(icons[0].hwnd, HV::UIA::SysTray::instance().window());

    // No interface on this machine: the device object is there and waits for one.
    ASSERT_NE(applicationDevice, nullptr);
    EXPECT_FALSE(applicationDevice->isConnected());
    EXPECT_EQ(window()->panel()->device(), applicationDevice);
    EXPECT_TRUE(window()->panel()->helpManager.enabled);
}

TEST_F(PanelShell, CommandsToggleTheSettingsAndTheCheckMarksFollowThem) {
    ASSERT_TRUE(start());
    ControlPanelSettings& settings = ControlPanelSettings::instance();
    EXPECT_FALSE(checkedWhenOpened(0, 40000));
    EXPECT_FALSE(checkedWhenOpened(0, 40001));
    EXPECT_TRUE(checkedWhenOpened(1, 40028));

    EXPECT_TRUE(command(40000));
    EXPECT_TRUE(settings.isAutoStart());
    EXPECT_TRUE(checkedWhenOpened(0, 40000));
    EXPECT_TRUE(command(40001));
    EXPECT_TRUE(settings.startMinimized());
    EXPECT_TRUE(checkedWhenOpened(0, 40001));
    EXPECT_TRUE(command(40028));
    EXPECT_FALSE(settings.showTooltips());
    EXPECT_FALSE(checkedWhenOpened(1, 40028));
    EXPECT_FALSE(window()->panel()->helpManager.enabled);

    // Changed by someone else while the program runs: the marks show the registry.
    HV::GP::RegistryKey key;
    ASSERT_TRUE(key.openPath(u"Software\\Halverd\\Korvane Velmo Control Panel",
                             HV::GP::RegistryKey::kWrite | HV::GP::RegistryKey::kCurrentUser));
    key.writeBool("ShowTooltips", true);
    key.writeBool("StartMinimized", false);
    EXPECT_TRUE(checkedWhenOpened(1, 40028));
    EXPECT_FALSE(checkedWhenOpened(0, 40001));

    // Back again from the menus.
    EXPECT_TRUE(command(40000));
    EXPECT_FALSE(checkedWhenOpened(0, 40000));
    EXPECT_TRUE(command(40028));
    EXPECT_FALSE(settings.showTooltips());
    EXPECT_TRUE(command(40028));
    EXPECT_TRUE(window()->panel()->helpManager.enabled);
}

TEST_F(PanelShell, WebPagesAboutAndManualCommands) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(command(40003));
    EXPECT_TRUE(command(40004));
    EXPECT_EQ(shellRecord(),
              "open\thttps://korvane.example/korvaneinfo\t\t1\n"
              "open\thttps://korvane.example/knowledge/\t\t1\n");

    EXPECT_FALSE(window()->panel()->isAboutShown());
    EXPECT_TRUE(command(30003));
    EXPECT_TRUE(window()->panel()->isAboutShown());

    // No manuals beside the test program: their commands go to the base handling and do nothing.
    ASSERT_TRUE(app()->manualList().empty());
    EXPECT_FALSE(command(40005));
    EXPECT_FALSE(command(40099));
    EXPECT_EQ(shellRecord().find("pdf"), std::string::npos);
}

TEST_F(PanelShell, AMenuOpeningClosesThePanelsPopupsUnlessAboutIsShown) {
    ASSERT_TRUE(start());
    const HMENU file = GetSubMenu(GetMenu(hwnd()), 0);
    auto openDropdown = [this] {
        auto dropdown = boost::make_shared<HV::GWD::Label>();
        window()->panel()->addChild(dropdown, u"dropdown");
        window()->addPopup(dropdown.get());
    };
    const std::size_t childrenBefore = window()->panel()->children().size();
    openDropdown();
    SendMessageW(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    EXPECT_TRUE(window()->popups().empty());
    EXPECT_EQ(window()->panel()->children().size(), childrenBefore) << "the dropdown left the tree";

    command(30003);  // the about panel closes what is open, so the dropdown opens over it
    openDropdown();
    SendMessageW(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    EXPECT_EQ(window()->popups().size(), 1u);
}

TEST_F(PanelShell, CloseBoxHidesTheTrayMenuFollowsAndQuitEnds) {
    ASSERT_TRUE(start());
    EXPECT_EQ(trayMenu(), (std::vector<std::u16string>{u"Hide Control Panel", u"-", u"Quit"}));

    SendMessageW(hwnd(), WM_CLOSE, 0, 0);
    ASSERT_NE(window(), nullptr) << "closing only hides";
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    EXPECT_FALSE(window()->isShown());
    EXPECT_EQ(trayMenu(), (std::vector<std::u16string>{u"Show Control Panel", u"-", u"Quit"}));

    doubleClickTray();
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_EQ(trayMenu()[0], u"Hide Control Panel");

    // "Hide Control Panel" from the tray, then "Show Control Panel".
    trayMenu(40026);
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    trayMenu(40025);
    EXPECT_TRUE(IsWindowVisible(hwnd()));

    // Minimised with its box it still counts as shown: a double click leaves it so.
    ShowWindow(hwnd(), SW_MINIMIZE);
    EXPECT_EQ(trayMenu()[0], u"Hide Control Panel");
    doubleClickTray();
    EXPECT_TRUE(IsIconic(hwnd()));

    trayMenu(30002);
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(app()->isQuitting());
    EXPECT_TRUE(hv::win32::trayIcons().empty());
}

// A second start shows the hidden window from its own process, not through the tray commands:
// the tray menu then offers to hide it, and hides it.
TEST_F(PanelShell, TheTrayMenuFollowsAWindowAnotherStartBroughtBack) {
    ASSERT_TRUE(start());
    SendMessageW(hwnd(), WM_CLOSE, 0, 0);
    ASSERT_EQ(trayMenu()[0], u"Show Control Panel");
    // What the second start's activation does to the first instance's window.
    ShowWindow(hwnd(), SW_RESTORE);
    SetForegroundWindow(hwnd());
    EXPECT_EQ(trayMenu()[0], u"Hide Control Panel");
    trayMenu(40026);
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    EXPECT_EQ(trayMenu()[0], u"Show Control Panel");
}

TEST_F(PanelShell, StartMinimizedShowsOnlyTheTrayIconAndTooltipsFollowTheSetting) {
    storeSettings({{"StartMinimized", true}, {"ShowTooltips", false}});
    ASSERT_TRUE(start());
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    EXPECT_FALSE(window()->isShown());
    EXPECT_EQ(hv::win32::trayIcons().size(), 1u);
    EXPECT_FALSE(window()->panel()->helpManager.enabled);
    doubleClickTray();
    EXPECT_TRUE(IsWindowVisible(hwnd()));
}

TEST_F(PanelShell, TheTabSwitchNeedsItsDashOrSlash) {
    struct Case {
        const char16_t* commandLine;
        int tab;
    };
    const Case cases[] = {
        {u"hvvelmocpl -tab=CHANNELS", 2},
        {u"hvvelmocpl /tab=channels", 2},
        {u"hvvelmocpl -tab=Diagnostics", 1},
        {u"hvvelmocpl tab=channels", 0},
        {u"hvvelmocpl -tab=", 0},
        {u"hvvelmocpl -tab=mixer", 0},
        {u"hvvelmocpl -TAB=channels", 0},
        {u"hvvelmocpl -ta", 0},
        {u"hvvelmocpl -x -tab=channels -y", 2},
        {u"hvvelmocpl -tab=channels -tab=settings", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HV::GP::wideToUtf8(std::u16string(c.commandLine)));
        ASSERT_TRUE(start(c.commandLine));
        EXPECT_EQ(static_cast<int>(window()->panel()->currentTab()), c.tab);
        stop();
    }
}

TEST_F(PanelShell, ExitStopsTheDeviceBeforeTheLibrariesAndRunsOnce) {
    ASSERT_TRUE(start());
    stop();
    ASSERT_EQ(module.exits.size(), 1u);
    EXPECT_TRUE(module.exits[0].started);
    EXPECT_TRUE(module.exits[0].deviceBefore);
    EXPECT_FALSE(module.exits[0].deviceAfter);
    EXPECT_TRUE(module.exits[0].librariesUp);
    EXPECT_EQ(applicationDevice, nullptr);
    EXPECT_FALSE(HV::GP::isInitialized());
    EXPECT_FALSE(HV::GWD::isInitialized());
    EXPECT_FALSE(HV::XML::isStarted());
}

}  // namespace
