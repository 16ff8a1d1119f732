// Menus we draw on X, played with xdotool on a private Xvfb: the menu bar strip above the client
// area, its menus opened by clicks and by the menu keys, submenus, and accelerator texts.
#include "x11_test_support.h"

#include <win32/internal/menu_bar.h>

namespace {

using hv::win32::test::awaitPopup;
using hv::win32::test::X11DisplayTest;
using hv::win32::test::XvfbServer;
using namespace std::chrono_literals;
namespace menus = hv::win32::menus;

constexpr UINT kOpen = 101, kQuit = 102, kRecentA = 111, kRecentB = 112, kZoom = 201;
constexpr std::uint32_t kMenuBackground = 0xF2F2F2;

// "&File" (Open with its accelerator, Recent > (A, B), separator, Quit) and "&View" (Zoom).
struct BarMenus {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    HMENU view = CreatePopupMenu();
    BarMenus() {
        AppendMenuW(recent, MF_STRING, kRecentA, u"A.txt");
        AppendMenuW(recent, MF_STRING, kRecentB, u"B.txt");
        AppendMenuW(file, MF_STRING, kOpen, u"&Open\tCtrl+O");
        AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent");
        AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(file, MF_STRING, kQuit, u"&Quit");
        AppendMenuW(view, MF_STRING, kZoom, u"&Zoom");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), u"&View");
    }
};

class X11MenuTest : public X11DisplayTest {
protected:
    void SetUp() override {
        X11DisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        hwnd_ = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Menu bar", RECT{100, 100, 500, 400});
        SetMenu(hwnd_, m_.bar);
        ASSERT_TRUE(awaitMapped(hwnd_));
    }

    // Runs the user's xdotool commands on another thread while this one pumps until a command
    // arrives (or 5 s pass); the commands chosen.
    std::vector<WPARAM> playUser(const std::function<void()>& user) {
        hv::win32::test::MessageLog::instance().clear();
        std::thread player(user);
        auto commands = awaitMessages(hwnd_, {WM_COMMAND});
        player.join();
        std::vector<WPARAM> ids;
        for (auto& c : commands) ids.push_back(c.wParam);
        return ids;
    }
    void xdotool(const std::string& command) {
        server_->run("xdotool " + command);
        std::this_thread::sleep_for(60ms);
    }
    std::string at(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

    BarMenus m_;
    HWND hwnd_ = nullptr;
};

// The rows of the screenshot's rectangle that hold text of the colour of menu text (dark grey).
bool hasDarkText(const std::vector<std::uint32_t>& pixels, int width, RECT area) {
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            if ((p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80) return true;
        }
    }
    return false;
}

TEST_F(X11MenuTest, BarIsDrawnAboveTheClientAreaAndItsMenusChosenByClicks) {
    // The X window holds the frame, the bar and the client area; the client pixels are the window's.
    auto items = menus::menuBarItems(hwnd_);
    ASSERT_EQ(items.size(), 2u);
    const RECT bar = menus::menuBarRect(hwnd_);
    RECT client;
    GetClientRect(hwnd_, &client);
    HDC dc = GetDC(hwnd_);
    HBRUSH brush = CreateSolidBrush(RGB(0x30, 0x90, 0x60));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd_, dc);
    auto shot = shoot(hwnd_, "x11-menu-bar");
    ASSERT_EQ(shot.pixels.size(), static_cast<std::size_t>(shot.width) * shot.height);
    EXPECT_EQ(clientDifferences(hwnd_, shot), 0);
    // The bar right of its items, and the first item's label.
    EXPECT_EQ(shot.pixel(bar.right - 5 - shot.at.x, bar.top + 5 - shot.at.y), kMenuBackground);
    EXPECT_TRUE(hasDarkText(shot.pixels, shot.width,
                            RECT{items[0].rect.left - shot.at.x, bar.top - shot.at.y,
                                 items[0].rect.right - shot.at.x, bar.bottom - shot.at.y}));

    // File > Recent > B.txt: the submenu opens when the pointer rests on its item.
    auto chosen = playUser([&] {
        xdotool("mousemove --sync " + at(POINT{(items[0].rect.left + items[0].rect.right) / 2, bar.top + 8}) +
                " click 1");
        XWindowAttributes popup{};
        if (!awaitPopup(probe_, &popup)) return;
        EXPECT_EQ(popup.x, items[0].rect.left);
        EXPECT_EQ(popup.y, bar.bottom);
        xdotool("mousemove --sync " + at(POINT{popup.x + 30, popup.y + 2 + 22 + 11}));  // Recent
        std::this_thread::sleep_for(150ms);
        xdotool("mousemove --sync " + at(POINT{popup.x + popup.width + 20, popup.y + 22 + 2 + 22 + 11}) +
                " click 1");  // the submenu's second row
    });
    EXPECT_EQ(chosen, std::vector<WPARAM>{kRecentB});
}

// The popup with an accelerator text on the right and a submenu's arrow, as the screen shows it.
TEST_F(X11MenuTest, AcceleratorTextAndSubmenuArrowAreDrawn) {
    std::vector<std::uint32_t> shown;
    XWindowAttributes popup{};
    std::thread user([&] {
        Window id = awaitPopup(probe_, &popup);
        if (!id) return;
        shown = screenshotOf(id, "x11-popup-accelerator", popup.width, popup.height);
        xdotool("key Escape");
    });
    const UINT result = TrackPopupMenu(m_.file, TPM_RETURNCMD, 300, 300, 0, hwnd_, nullptr);
    user.join();
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(popup.width) * popup.height);
    const int w = popup.width;
    // "Ctrl+O" ends near the right edge of the first row; nothing in the second row is text there.
    EXPECT_TRUE(hasDarkText(shown, w, RECT{w - 40, 4, w - 22, 22}));
    EXPECT_FALSE(hasDarkText(shown, w, RECT{w - 60, 26, w - 18, 44}));
    // The arrow of "Recent" sits at its row's middle.
    EXPECT_TRUE(hasDarkText(shown, w, RECT{w - 14, 24 + 8, w - 9, 24 + 14}));
}

// F10 selects the bar, Right moves to View, Down opens it with its first item selected, Enter
// chooses; Alt with a mnemonic opens its menu, Right opens the submenu and Enter chooses there.
TEST_F(X11MenuTest, MenuKeysWalkTheBarAndItsMenus) {
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    // The server's focus follows the pointer when no window manager runs.
    xdotool("mousemove --sync " + at(POINT{origin.x + 50, origin.y + 50}));
    auto chosen = playUser([&] {
        xdotool("key F10");
        xdotool("key Right");
        xdotool("key Down");
        XWindowAttributes popup{};
        if (!awaitPopup(probe_, &popup)) return;
        xdotool("key Return");
    });
    EXPECT_EQ(chosen, std::vector<WPARAM>{kZoom});

    chosen = playUser([&] {
        xdotool("key alt+f");
        XWindowAttributes popup{};
        if (!awaitPopup(probe_, &popup)) return;
        xdotool("key Down");   // Recent
        xdotool("key Right");  // its submenu, A.txt selected
        xdotool("key Return");
    });
    EXPECT_EQ(chosen, std::vector<WPARAM>{kRecentA});

    // Right at the outermost level moves to the neighbour's menu: File's Right opens View.
    chosen = playUser([&] {
        xdotool("key alt+f");
        XWindowAttributes popup{};
        if (!awaitPopup(probe_, &popup)) return;
        xdotool("key Right");
        std::this_thread::sleep_for(150ms);
        xdotool("key Return");
    });
    EXPECT_EQ(chosen, std::vector<WPARAM>{kZoom});
}

}  // namespace
