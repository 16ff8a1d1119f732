// The real program on a private X server: started twice (the second start ends and leaves the
// first one's window the only one), a screenshot of its window, its tray icon's menu used with
// xdotool to hide and show the window and to quit, and its menu bar clicked: a check-mark command
// toggles its setting in the registry and its mark, and About shows the about panel.
#include "uia_test_support.h"

#include <gp/registry_key.h>

#include <hvtest/event_wait.h>
#include <hvtest/peer_process.h>
#include <hvtest/x11_tray_manager.h>
#include <hvtest/x_window_photo.h>
#include <hvtest/xvfb_server.h>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using hv::test::XvfbServer;

constexpr const char* kTitleSearch = "'^Halverd Korvane Velmo Control Panel$'";
// Where the tray manager docks the icon: its window's corner plus the embedding offset.
constexpr const char* kTrayIconPoint = "1010 10";
constexpr const char16_t* kSettingsPath = u"Software\\Halverd\\Korvane Velmo Control Panel";
// The border of the popup menus we draw on X.
constexpr std::uint32_t kPopupBorder = 0x8A8A8A;

using Span = std::pair<int, int>;  // [first, end)

// Text of menu labels: dark grey.
bool isDark(std::uint32_t p) {
    return (p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
}

// The runs of true in `marks`, runs closer than `gap` joined: the lines or the words of a text.
std::vector<Span> runsOf(const std::vector<bool>& marks, int gap) {
    std::vector<Span> runs;
    for (int i = 0; i < static_cast<int>(marks.size()); ++i) {
        if (!marks[i]) continue;
        if (!runs.empty() && i - runs.back().second < gap)
            runs.back().second = i + 1;
        else
            runs.emplace_back(i, i + 1);
    }
    return runs;
}

// The rows of the box [x0, x1) x [y0, y1) holding dark text, as lines.
std::vector<Span> textLines(const hv::test::WindowPhoto& photo, int x0, int x1, int y0, int y1) {
    std::vector<bool> rows(static_cast<std::size_t>(y1), false);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1 && !rows[y]; ++x) rows[y] = isDark(photo.at(x, y));
    return runsOf(rows, 3);
}

class PanelOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        server = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        probe = XOpenDisplay(server->name().c_str());
        ASSERT_NE(probe, nullptr);
    }
    void TearDown() override {
        if (probe) XCloseDisplay(probe);
        server.reset();
    }

    // The program on this server (not on the null display the tests run with).
    std::unique_ptr<hv::test::PeerProcess> program(std::vector<std::string> arguments = {}) {
        std::vector<std::string> line = {"-u", "HV_DISPLAY", "DISPLAY=" + server->name(),
                                         HV::UIA::test::builtFile("hvvelmocpl")};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return std::make_unique<hv::test::PeerProcess>("/usr/bin/env", line);
    }
    // The ids of the program's viewable windows.
    std::string visibleWindows() {
        std::string out;
        server->run(std::string("xdotool search --onlyvisible --name ") + kTitleSearch + " 2>/dev/null",
                    &out);
        return out;
    }
    // Polls until `done`; the bound only has to outlast a loaded machine.
    static bool eventually(const std::function<bool()>& done) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(hv::test::kEventWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // Right-clicks the tray icon and, once its menu is open, walks it down to the item and picks it.
    void chooseFromTray(int downs, const std::string& iconPoint = kTrayIconPoint) {
        server->run("xdotool mousemove " + iconPoint + " sleep 0.1 click 3");
        const RECT menu = openPopup();
        EXPECT_FALSE(IsRectEmpty(&menu)) << "the tray menu did not open";
        std::string keys = "xdotool";
        for (int i = 0; i < downs; ++i) keys += " key Down";
        server->run(keys + " key Return");
    }

    // A picture of the window, kept as controlpanel-<name>.png.
    hv::test::WindowPhoto photo(unsigned long window, const std::string& name) {
        std::string out;
        hv::test::WindowPhoto shot = hv::test::photographWindow(*server, window, "controlpanel-" + name, out);
        EXPECT_FALSE(shot.pixels.empty()) << out;
        return shot;
    }
    void xdotool(const std::string& command) {
        server->run("xdotool " + command);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    static std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
    // The open popup menu whose left edge is at x below y on the screen: its window, and its box.
    unsigned long popupBelow(int x, int y, RECT& box) {
        unsigned long found = 0;
        eventually([&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &children, &count)) {
                for (unsigned c = 0; c < count && !found; ++c) {
                    XWindowAttributes a{};
                    if (XGetWindowAttributes(probe, children[c], &a) && a.override_redirect &&
                        a.map_state == IsViewable && std::abs(a.x - x) <= 2 && a.y > y && a.y < y + 40) {
                        found = children[c];
                        box = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
                    }
                }
                if (children) XFree(children);
            }
            return found != 0;
        });
        return found;
    }
    // Dark pixels in the first row's check-mark column of the popup's picture.
    static int checkMarkInk(const hv::test::WindowPhoto& popup) {
        int ink = 0;
        for (int y = 2; y < 24 && y < popup.height; ++y)
            for (int x = 2; x < 22 && x < popup.width; ++x) ink += isDark(popup.at(x, y)) ? 1 : 0;
        return ink;
    }
    static bool showTooltipsSetting(bool& on) {
        HV::GP::RegistryKey key;
        return key.openPath(kSettingsPath, HV::GP::RegistryKey::kRead | HV::GP::RegistryKey::kCurrentUser) &&
               key.readBoolValue("ShowTooltips", on);
    }

    // The docked window of a tray icon (it carries the XEmbed information and has a parent other
    // than the root), or 0.
    Window dockedIcon(Window under) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(probe, under, &root, &parent, &children, &count)) return 0;
        Window found = 0;
        const Atom info = XInternAtom(probe, "_XEMBED_INFO", False);
        for (unsigned c = 0; c < count && !found; ++c) {
            int properties = 0;
            Atom* names = XListProperties(probe, children[c], &properties);
            for (int i = 0; i < properties && !found; ++i)
                if (names[i] == info && under != DefaultRootWindow(probe)) found = children[c];
            if (names) XFree(names);
            if (!found) found = dockedIcon(children[c]);
        }
        if (children) XFree(children);
        return found;
    }
    // The top-level window that holds a window.
    Window topLevelOf(Window window) {
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(probe, window, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return window;
            window = parent;
        }
    }
    // The box on the screen of the open popup menu, or an empty one.
    RECT openPopup() {
        RECT found{};
        eventually([&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(probe, DefaultRootWindow(probe), &root, &parent, &children, &count)) return false;
            for (unsigned c = 0; c < count; ++c) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(probe, children[c], &a) && a.override_redirect &&
                    a.map_state == IsViewable && a.width > 40)
                    found = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
            }
            if (children) XFree(children);
            return !IsRectEmpty(&found);
        });
        return found;
    }

    HV::UIA::test::TempRoot root;
    std::unique_ptr<XvfbServer> server;
    Display* probe = nullptr;
};

TEST_F(PanelOnX, StartedTwiceShotAndDrivenThroughItsTrayIcon) {
    hv::test::TestTrayManager tray(probe);
    auto first = program();
    ASSERT_TRUE(eventually([&] { return !visibleWindows().empty(); })) << "the window did not show";
    const std::string window = visibleWindows();
    ASSERT_NE(tray.dockOne(), 0u) << "the tray icon did not dock";

    // Let the first frames reach the screen, then keep a picture of the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::filesystem::path shot = XvfbServer::screenshotFolder() / "controlpanel-window.png";
    std::filesystem::remove(shot);
    std::string out;
    EXPECT_EQ(server->run("xwd -silent -id " + std::to_string(std::stoul(window)) +
                              " | convert xwd:- png:" + shot.string() + " 2>&1",
                          &out),
              0)
        << out;
    EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0);

    auto second = program({"-tab=channels"});
    EXPECT_EQ(second->waitExit(hv::test::kEventWaitMs), 0);
    EXPECT_EQ(visibleWindows(), window) << "the first start's window is the only one";

    chooseFromTray(1);  // "Hide Control Panel"
    EXPECT_TRUE(eventually([&] { return visibleWindows().empty(); })) << "the window did not hide";
    chooseFromTray(1);  // "Show Control Panel"
    EXPECT_TRUE(eventually([&] { return visibleWindows() == window; })) << "the window did not come back";

    chooseFromTray(2);  // past the separator: "Quit"
    EXPECT_EQ(first->waitExit(hv::test::kEventWaitMs), 0);
}

}  // namespace

namespace {

TEST_F(PanelOnX, MenuBarClickedTogglesACheckedSettingAndShowsAbout) {
    auto program_ = program();
    ASSERT_TRUE(eventually([&] { return !visibleWindows().empty(); })) << "the window did not show";
    const unsigned long window = std::stoul(visibleWindows());
    int originX = 0, originY = 0;
    Window child = 0;
    XTranslateCoordinates(probe, window, DefaultRootWindow(probe), 0, 0, &originX, &originY, &child);

    // The X window holds our frame and bar around the client area's own X window: the bar is the
    // strip above that, its items the groups of letters in it ("File", "View", "Help"), once the
    // first frames have reached the screen.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XWindowAttributes client{};
    ASSERT_TRUE(XQueryTree(probe, window, &root, &parent, &children, &count) && count == 1);
    XGetWindowAttributes(probe, children[0], &client);
    XFree(children);
    const Span barLine{client.y - GetSystemMetrics(SM_CYMENU), client.y};
    ASSERT_GE(barLine.first, 0);
    hv::test::WindowPhoto before;
    std::vector<Span> items;
    // The panel's bottom-left corner, which the about panel dims; unpainted (0) until the panel's
    // first frame reaches the screen, which on a slow machine may come after the bar's.
    const int cornerX = 10, cornerFromBottom = 12;
    eventually([&] {
        before = photo(window, "menu-bar");
        if (before.pixels.empty() || before.width < client.x + client.width) return false;
        if (before.at(cornerX, before.height - cornerFromBottom) == 0) return false;
        std::vector<bool> columns(static_cast<std::size_t>(before.width), false);
        for (int x = client.x; x < client.x + client.width; ++x)
            for (int y = barLine.first; y < barLine.second && !columns[x]; ++y)
                columns[x] = isDark(before.at(x, y));
        items = runsOf(columns, 8);
        return items.size() == 3;
    });
    ASSERT_FALSE(before.pixels.empty());
    ASSERT_EQ(items.size(), 3u) << "File, View and Help";
    ASSERT_NE(before.at(cornerX, before.height - cornerFromBottom), 0u)
        << "the panel's first frame did not show";
    const int labelY = originY + (barLine.first + barLine.second) / 2;
    auto clickItem = [&](const Span& item) {
        xdotool("mousemove --sync " + at(originX + (item.first + item.second) / 2, labelY) + " click 1");
    };

    // View > Show Tooltips: ticked while on; choosing it turns the setting off and the tick with it.
    bool on = true;
    EXPECT_FALSE(showTooltipsSetting(on) && !on) << "tooltips start on";
    clickItem(items[1]);
    RECT popup{};
    unsigned long menu = popupBelow(originX + items[1].first - 7, labelY, popup);
    ASSERT_NE(menu, 0u) << "View did not open";
    EXPECT_GT(checkMarkInk(photo(menu, "menu-view-open")), 10) << "Show Tooltips is not ticked";
    xdotool("mousemove --sync " + at(popup.left + 40, popup.top + 13) + " click 1");
    EXPECT_TRUE(eventually([&] { return showTooltipsSetting(on) && !on; })) << "the setting did not change";
    clickItem(items[1]);
    menu = popupBelow(originX + items[1].first - 7, labelY, popup);
    ASSERT_NE(menu, 0u) << "View did not open again";
    EXPECT_EQ(checkMarkInk(photo(menu, "menu-view-unticked")), 0) << "Show Tooltips is still ticked";
    xdotool("key Escape");

    // Help > About, the last line of its menu: the about panel dims the whole panel around its
    // picture, the tab buttons in the bottom-left corner too.
    clickItem(items[2]);
    menu = popupBelow(originX + items[2].first - 7, labelY, popup);
    ASSERT_NE(menu, 0u) << "Help did not open";
    const hv::test::WindowPhoto help = photo(menu, "menu-help-open");
    ASSERT_FALSE(help.pixels.empty());
    const std::vector<Span> rows = textLines(help, 24, help.width - 4, 2, help.height - 2);
    ASSERT_GE(rows.size(), 3u);
    xdotool("mousemove --sync " +
            at(popup.left + 40, popup.top + (rows.back().first + rows.back().second) / 2) + " click 1");
    const int cornerY = before.height - cornerFromBottom;
    const std::uint32_t plain = before.at(cornerX, cornerY);
    std::uint32_t shown = plain;
    EXPECT_TRUE(eventually([&] {
        const hv::test::WindowPhoto about = photo(window, "menu-about");
        shown = about.pixels.empty() ? plain : about.at(cornerX, cornerY);
        return (shown & 0xFF) < (plain & 0xFF);
    })) << "the about panel did not show: "
        << std::hex << shown << " where " << plain << " was";
}

}  // namespace

namespace {

// Beside a standard tray (trayer, as a desktop panel runs it): the icon docks at its full size
// and shows its picture; with the window minimised by its own box, the tray menu opens at the
// pointer on the tray; a second start brings the window back, and the tray menu then hides it.
TEST_F(PanelOnX, UnderAStandardTrayTheIconDocksWholeAndItsMenuFollowsPointerAndWindow) {
    if (hv::test::runShellCommand("command -v trayer") != 0) GTEST_SKIP() << "trayer is not installed";
    // A panel 24 pixels high at the screen's top right, 22 inside its border.
    hv::test::PeerProcess trayHost(
        "/usr/bin/env", {"DISPLAY=" + server->name(), "trayer", "--edge", "top", "--align", "right",
                         "--widthtype", "request", "--height", "24", "--expand", "false", "--SetDockType",
                         "false", "--SetPartialStrut", "false", "--transparent", "false"});
    const Atom traySelection = XInternAtom(probe, "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(eventually([&] { return XGetSelectionOwner(probe, traySelection) != None; }))
        << "trayer did not take the tray";

    auto first = program();
    ASSERT_TRUE(eventually([&] { return !visibleWindows().empty(); })) << "the window did not show";
    const std::string window = visibleWindows();
    Window icon = 0;
    XWindowAttributes docked{};
    ASSERT_TRUE(eventually([&] {
        icon = dockedIcon(DefaultRootWindow(probe));
        return icon && XGetWindowAttributes(probe, icon, &docked) && docked.map_state == IsViewable;
    })) << "the tray icon did not dock";
    EXPECT_EQ(docked.width, 22);
    EXPECT_EQ(docked.height, 22);
    int iconX = 0, iconY = 0;
    Window child = 0;
    XTranslateCoordinates(probe, icon, DefaultRootWindow(probe), 0, 0, &iconX, &iconY, &child);

    // The tray's picture shows the icon, once drawn: more than the one colour of an empty place.
    const Window panel = topLevelOf(icon);
    int panelX = 0, panelY = 0;
    XTranslateCoordinates(probe, panel, DefaultRootWindow(probe), 0, 0, &panelX, &panelY, &child);
    std::set<std::uint32_t> colours;
    EXPECT_TRUE(eventually([&] {
        const hv::test::WindowPhoto tray = photo(panel, "tray");
        colours.clear();
        for (int y = iconY - panelY; y < iconY - panelY + 22 && y < tray.height; ++y)
            for (int x = iconX - panelX; x < iconX - panelX + 22 && x < tray.width; ++x)
                colours.insert(tray.at(x, y));
        return colours.size() > 3;
    })) << "the icon's place is empty";

    // The minimise box: left of the (disabled) maximise box and the close box, each a square as
    // high as the caption, on our own frame (no window manager runs).
    const unsigned long windowId = std::stoul(window);
    XWindowAttributes outer{}, client{};
    ASSERT_TRUE(XGetWindowAttributes(probe, windowId, &outer));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(probe, windowId, &root, &parent, &children, &count) && count == 1);
    XGetWindowAttributes(probe, children[0], &client);
    XFree(children);
    const int border = client.x, side = client.y - GetSystemMetrics(SM_CYMENU) - border;
    ASSERT_GT(side, 8);
    xdotool("mousemove --sync " +
            at(outer.x + outer.width - border - side * 5 / 2, outer.y + border + side / 2) + " click 1");
    ASSERT_TRUE(eventually([&] { return visibleWindows().empty(); })) << "the minimise box did not minimise";

    // The tray menu opens where the pointer is, on the tray.
    const int pointerX = iconX + 11, pointerY = iconY + 11;
    xdotool("mousemove --sync " + at(pointerX, pointerY) + " click 3");
    const RECT menu = openPopup();
    ASSERT_FALSE(IsRectEmpty(&menu)) << "the tray menu did not open";
    // Its corner at the pointer, moved left only as far as the screen's edge asks.
    EXPECT_TRUE(menu.left <= pointerX && pointerX <= menu.right && std::abs(menu.top - pointerY) <= 1)
        << "the menu spans " << menu.left << "," << menu.top << " to " << menu.right << "," << menu.bottom
        << "; the pointer is at " << pointerX << "," << pointerY;
    std::string out;
    const hv::test::WindowPhoto screen =
        hv::test::photographWindow(*server, DefaultRootWindow(probe), "controlpanel-tray-menu", out);
    EXPECT_FALSE(screen.pixels.empty()) << out;
    xdotool("key Escape");

    // A second start brings the window back; the tray menu's first item now hides it.
    auto second = program();
    EXPECT_EQ(second->waitExit(hv::test::kEventWaitMs), 0);
    ASSERT_TRUE(eventually([&] { return visibleWindows() == window; })) << "the second start did not show it";
    chooseFromTray(1, at(pointerX, pointerY));
    EXPECT_TRUE(eventually([&] { return visibleWindows().empty(); }))
        << "the tray menu did not offer to hide it";

    chooseFromTray(2, at(pointerX, pointerY));  // "Quit"
    EXPECT_EQ(first->waitExit(hv::test::kEventWaitMs), 0);
}

}  // namespace
