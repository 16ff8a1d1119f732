// The X11 display on a private Xvfb: what the windows paint is what the screen shows, and real
// clicks, keys and monitor changes sent to the server arrive as the messages the null display's
// injected input gives.
#include "x11_test_support.h"

#include <hvtest/event_wait.h>
#include <hvtest/x11_tray_manager.h>
#include <win32/shellapi.h>

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace {

using hv::win32::test::awaitPopup;
using hv::win32::test::awaitTitled;
using hv::win32::test::X11DisplayTest;
using hv::win32::test::XvfbServer;
using namespace std::chrono_literals;

void paintPattern(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    HDC dc = GetDC(hwnd);
    HBRUSH back = CreateSolidBrush(RGB(0x20, 0x40, 0x80));
    FillRect(dc, &client, back);
    HBRUSH mark = CreateSolidBrush(RGB(0xF0, 0xC0, 0x10));
    RECT box{10, 5, client.right / 2, client.bottom - 7};
    FillRect(dc, &box, mark);
    // A stair of small squares, so rows and columns that land off by one show.
    for (int i = 0; i * 3 < client.bottom; ++i) {
        HBRUSH step = CreateSolidBrush(RGB(i * 37 & 0xFF, 0xFF - (i * 11 & 0xFF), 0x7F));
        RECT square{i * 5, i * 3, i * 5 + 3, i * 3 + 2};
        FillRect(dc, &square, step);
        DeleteObject(step);
    }
    DeleteObject(mark);
    DeleteObject(back);
    ReleaseDC(hwnd, dc);
}

// A small window goes through a plain XPutImage, an 800 x 600 one through a shared segment.
TEST_F(X11DisplayTest, PaintedPixelsAreTheScreensPixels) {
    struct Case {
        const char* name;
        DWORD style;
        RECT rect;
    };
    for (const Case& c :
         {Case{"x11-paint-small", WS_POPUP | WS_VISIBLE, RECT{40, 30, 240, 130}},
          Case{"x11-paint-framed-800x600", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 820, 640}}}) {
        SCOPED_TRACE(c.name);
        HWND hwnd = makeWindow(c.style, nullptr, u"Paint", c.rect);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(awaitMapped(hwnd));
        paintPattern(hwnd);
        // No window manager runs: the X window is the whole window, its frame drawn by us.
        RECT outer;
        GetWindowRect(hwnd, &outer);
        Shot shot = shoot(hwnd, c.name);
        EXPECT_EQ(shot.at.x, outer.left);
        EXPECT_EQ(shot.at.y, outer.top);
        EXPECT_EQ(shot.width, outer.right - outer.left);
        EXPECT_EQ(shot.height, outer.bottom - outer.top);
        EXPECT_EQ(clientDifferences(hwnd, shot), 0);
        DestroyWindow(hwnd);
    }
}

// Window-manager hints: the title, the close protocol, an owner for owned windows, a fixed size
// for windows without a sizing border, no decorations for captionless ones.
TEST_F(X11DisplayTest, TopLevelWindowsCarryWindowManagerHints) {
    HWND owner = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Größe", RECT{10, 10, 410, 310});
    HWND dialog =
        makeWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, owner, u"Dialog", RECT{50, 50, 250, 200});
    ASSERT_TRUE(awaitMapped(owner));
    ASSERT_TRUE(awaitMapped(dialog));
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(probe_, topWindow(dialog), &transientFor));
    EXPECT_EQ(transientFor, topWindow(owner));

    XTextProperty name{};
    ASSERT_TRUE(
        XGetTextProperty(probe_, topWindow(owner), &name, XInternAtom(probe_, "_NET_WM_NAME", False)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), "Größe");
    XFree(name.value);

    long supplied = 0;
    XSizeHints hints{};
    ASSERT_TRUE(XGetWMNormalHints(probe_, topWindow(dialog), &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, hints.max_width);
    ASSERT_TRUE(XGetWMNormalHints(probe_, topWindow(owner), &hints, &supplied));
    EXPECT_FALSE(hints.flags & PMaxSize);

    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(probe_, topWindow(owner), &protocols, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(protocols[0], XInternAtom(probe_, "WM_DELETE_WINDOW", False));
    XFree(protocols);

    // The window's icon as _NET_WM_ICON: width, height, then the pixels as 0xAARRGGBB.
    SendMessageW(owner, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hv::win32::test::testIcon()));
    std::vector<long> icon;
    for (int i = 0; i < 200 && icon.empty(); ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(probe_, topWindow(owner), XInternAtom(probe_, "_NET_WM_ICON", False), 0, 1024,
                               False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
            data) {
            auto* values = reinterpret_cast<long*>(data);
            icon.assign(values, values + items);
        }
        if (data) XFree(data);
        if (icon.empty()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(icon.size(), 2u + 16 * 16);
    EXPECT_EQ(icon[0], 16);
    EXPECT_EQ(icon[1], 16);
    // Each item is 32 bits on the wire, whatever Xlib widens it to.
    EXPECT_EQ(static_cast<std::uint32_t>(icon[2]),
              0xFF000000u | hv::win32::test::kTestIconRed);        // the top row
    EXPECT_EQ(static_cast<std::uint32_t>(icon[2 + 16 * 15]), 0u);  // the bottom row: clear

    // The close box of a window manager asks through WM_DELETE_WINDOW: the window hears SC_CLOSE.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = topWindow(owner);
    close.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
    XSendEvent(probe_, topWindow(owner), False, NoEventMask, &close);
    XFlush(probe_);
    auto commands = awaitMessages(owner, {WM_SYSCOMMAND});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
}

TEST_F(X11DisplayTest, ClicksFromXdotoolArriveAtTheirClientCoordinates) {
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Clicks", RECT{100, 100, 500, 400});
    ASSERT_TRUE(awaitMapped(hwnd));
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    hv::win32::test::MessageLog::instance().clear();
    std::string out;
    ASSERT_EQ(server_->run("xdotool mousemove --sync " + std::to_string(origin.x + 30) + " " +
                               std::to_string(origin.y + 20) + " click 1",
                           &out),
              0)
        << out;
    auto clicks = awaitMessages(hwnd, {WM_LBUTTONDOWN, WM_LBUTTONUP}, 2);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(clicks[0].lParam, MAKELPARAM(30, 20));
    EXPECT_EQ(clicks[1].message, static_cast<UINT>(WM_LBUTTONUP));

    hv::win32::test::MessageLog::instance().clear();
    ASSERT_EQ(server_->run("xdotool mousemove --sync " + std::to_string(origin.x + 7) + " " +
                               std::to_string(origin.y + 9) + " click --repeat 2 --delay 50 1 click 5",
                           &out),
              0)
        << out;
    auto twice = awaitMessages(hwnd, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEWHEEL}, 3);
    ASSERT_EQ(twice.size(), 3u);
    EXPECT_EQ(twice[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(twice[1].message, static_cast<UINT>(WM_LBUTTONDBLCLK));
    EXPECT_EQ(twice[1].lParam, MAKELPARAM(7, 9));
    EXPECT_EQ(static_cast<short>(HIWORD(twice[2].wParam)), -WHEEL_DELTA);
}

TEST_F(X11DisplayTest, GermanLayoutSetWithSetxkbmapTypesUmlauts) {
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Keys", RECT{100, 100, 500, 400});
    ASSERT_TRUE(awaitMapped(hwnd));
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    std::string out;
    // The server's focus follows the pointer when no window manager runs.
    ASSERT_EQ(server_->run("xdotool mousemove --sync " + std::to_string(origin.x + 50) + " " +
                               std::to_string(origin.y + 50),
                           &out),
              0)
        << out;
    hv::win32::test::MessageLog::instance().clear();
    ASSERT_EQ(server_->run("setxkbmap de", &out), 0) << out;
    EXPECT_FALSE(awaitMessages(hwnd, {WM_INPUTLANGCHANGE}).empty());
    hv::win32::test::MessageLog::instance().clear();
    ASSERT_EQ(server_->run("xdotool key Odiaeresis", &out), 0) << out;
    auto chars = awaitMessages(hwnd, {WM_CHAR});
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(u'Ö'));
}

// A window that holds the capture gets the pointer wherever it goes (a pointer grab); without
// the capture, the pointer over the bare root window reaches nobody.
TEST_F(X11DisplayTest, CaptureFollowsThePointerOutsideTheWindow) {
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Capture", RECT{100, 100, 400, 300});
    ASSERT_TRUE(awaitMapped(hwnd));
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    auto moveTo = [&](int x, int y) {
        std::string out;
        ASSERT_EQ(server_->run("xdotool mousemove --sync " + std::to_string(origin.x + x) + " " +
                                   std::to_string(origin.y + y),
                               &out),
                  0)
            << out;
    };
    moveTo(10, 10);
    SetCapture(hwnd);
    hv::win32::test::MessageLog::instance().clear();
    moveTo(600, 500);
    auto moves = awaitMessages(hwnd, {WM_MOUSEMOVE});
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().lParam, MAKELPARAM(600, 500));

    ReleaseCapture();
    hv::win32::test::MessageLog::instance().clear();
    moveTo(700, 520);
    std::this_thread::sleep_for(100ms);
    hv::win32::test::pumpMessages();
    EXPECT_TRUE(hv::win32::test::MessageLog::instance().messagesOf(hwnd, {WM_MOUSEMOVE}).empty());
}

TEST_F(X11DisplayTest, SetCursorPosWarpsTheServersPointer) {
    HWND hwnd = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"Warp", RECT{0, 0, 300, 300});
    ASSERT_TRUE(awaitMapped(hwnd));
    ASSERT_TRUE(SetCursorPos(321, 234));
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    for (int i = 0; i < 100 && (x != 321 || y != 234); ++i) {
        std::this_thread::sleep_for(10ms);
        XQueryPointer(probe_, DefaultRootWindow(probe_), &root, &child, &x, &y, &wx, &wy, &mask);
    }
    EXPECT_EQ(x, 321);
    EXPECT_EQ(y, 234);
}

// Pixels another X window covered come back: the server shows them from the framebuffer, and
// the window is asked to paint the area again.
TEST_F(X11DisplayTest, UncoveredAreaIsAddedToTheUpdateRegion) {
    HWND below = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"Below", RECT{50, 50, 350, 250});
    HWND above = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"Above", RECT{100, 100, 200, 200});
    ASSERT_TRUE(awaitMapped(below));
    ASSERT_TRUE(awaitMapped(above));
    // The exposures of the first showing come and are painted.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(20ms);
        hv::win32::test::pumpMessages();
    }
    RECT update{};
    ASSERT_FALSE(GetUpdateRect(below, &update, FALSE));
    // Unmapped behind the window functions' back: only the server's exposure can say it.
    XUnmapWindow(probe_, xwindow(above));
    XFlush(probe_);
    for (int i = 0; i < 200 && !GetUpdateRect(below, &update, FALSE); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(update, (RECT{50, 50, 150, 150}));
}

// Mouse and keys on a menu we draw: a click chooses an enabled item, greyed items and the
// separator cannot be chosen, Escape dismisses, the arrows skip what cannot be chosen.
TEST_F(X11DisplayTest, PopupMenuIsDrawnAndChosenWithMouseAndKeys) {
    HWND owner = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Menu owner");
    ASSERT_TRUE(awaitMapped(owner));
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"&Open");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, u"Greyed");
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 12, u"Checked\tCtrl+K");
    struct Case {
        const char* name;
        std::vector<std::string> commands;  // %x %y: the popup's top-left corner on the screen
        UINT expected;
    };
    const Case cases[] = {
        {"click-first-item", {"mousemove --sync %x+30 %y+13 click 1"}, 10},
        {"greyed-then-escape", {"mousemove --sync %x+30 %y+42 click 1", "key Escape"}, 0},
        {"click-outside", {"mousemove --sync %x+400 %y+300 click 1"}, 0},
        {"arrows-skip-and-enter", {"key Down", "key Down", "key Return"}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread user([&] {
            XWindowAttributes popup{};
            Window id = awaitPopup(probe_, &popup);
            if (!id) return;
            if (c.name == std::string("click-first-item")) {
                server_->run("xwd -silent -id " + std::to_string(id) + " | convert xwd:- png:" +
                             (XvfbServer::screenshotFolder() / "x11-popup-menu.png").string());
            }
            for (std::string command : c.commands) {
                for (auto [mark, value] : {std::pair{"%x", popup.x}, std::pair{"%y", popup.y}}) {
                    for (std::size_t at; (at = command.find(mark)) != std::string::npos;) {
                        std::size_t end = command.find_first_of(' ', at);
                        const int offset = std::stoi(command.substr(at + 3, end - at - 3));
                        command.replace(at, end - at, std::to_string(value + offset));
                    }
                }
                server_->run("xdotool " + command);
                std::this_thread::sleep_for(50ms);
            }
        });
        const UINT chosen =
            static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr));
        user.join();
        EXPECT_EQ(chosen, c.expected);
    }
    DestroyMenu(menu);
}

// MessageBoxW shows a box of ours that the keys and the mouse answer; the headless answer from
// the environment still comes first.
TEST_F(X11DisplayTest, MessageBoxIsAnsweredWithKeysAndClicks) {
    HWND owner = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Box owner");
    ASSERT_TRUE(awaitMapped(owner));
    const char* headless = std::getenv("HV_MSGBOX_ANSWER");
    const std::string saved = headless ? headless : "";
    unsetenv("HV_MSGBOX_ANSWER");
    struct Case {
        const char* name;
        UINT type;
        std::vector<std::string> commands;  // %w %h: the box's size
        int expected;
    };
    const Case cases[] = {
        {"tab-to-no-and-enter", MB_YESNOCANCEL, {"key Tab", "key Return"}, IDNO},
        {"escape-cancels", MB_YESNOCANCEL, {"key Escape"}, IDCANCEL},
        {"click-ok", MB_OK, {"click"}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread user([&] {
            XWindowAttributes box{};
            Window id = awaitTitled(probe_, c.name, &box);
            if (!id) return;
            std::this_thread::sleep_for(50ms);     // focused once mapped
            EXPECT_FALSE(IsWindowEnabled(owner));  // modal: the owner takes no input meanwhile
            if (c.type == MB_YESNOCANCEL && c.expected == IDNO) {
                server_->run("xwd -silent -id " + std::to_string(id) + " | convert xwd:- png:" +
                             (XvfbServer::screenshotFolder() / "x11-message-box.png").string());
            }
            for (const std::string& command : c.commands) {
                if (command == "click") {
                    // The only button sits in the middle of the bottom row.
                    server_->run("xdotool mousemove --sync " + std::to_string(box.x + box.width / 2) + " " +
                                 std::to_string(box.y + box.height - 16 - 13) + " click 1");
                } else {
                    server_->run("xdotool " + command);
                }
                std::this_thread::sleep_for(50ms);
            }
        });
        std::u16string caption(c.name, c.name + std::strlen(c.name));
        const int answer = MessageBoxW(owner, u"Der Treiber läuft.\nWeiter?", caption.c_str(), c.type);
        user.join();
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    setenv("HV_MSGBOX_ANSWER", "no", 1);
    EXPECT_EQ(MessageBoxW(owner, u"Headless", u"headless", MB_YESNO), IDNO);
    saved.empty() ? unsetenv("HV_MSGBOX_ANSWER") : setenv("HV_MSGBOX_ANSWER", saved.c_str(), 1);
}

TEST_F(X11DisplayTest, TrayIconDocksInTheTrayAndReportsClicksToItsOwner) {
    HWND owner = makeWindow(WS_OVERLAPPEDWINDOW, nullptr, u"Owner");
    constexpr UINT kCallback = WM_APP + 7;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 3;
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
    data.hIcon = hv::win32::test::testIcon();
    data.uCallbackMessage = kCallback;
    std::u16string tip = u"Velmo läuft";
    std::copy(tip.begin(), tip.end(), data.szTip);
    // Added before any tray runs: the icon waits, and docks once a tray announces itself.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    hv::test::TestTrayManager tray(probe_);
    const Window icon = tray.dockOne();
    ASSERT_NE(icon, 0u);
    XTextProperty name{};
    ASSERT_TRUE(XGetTextProperty(probe_, icon, &name, XInternAtom(probe_, "_NET_WM_NAME", False)));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), "Velmo läuft");
    XFree(name.value);
    // Its size hints ask a tray for the icon's square.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(probe_, icon, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 22);
    EXPECT_EQ(hints.min_height, 22);
    // The icon's picture, scaled to the tray's square: red above, the icon's place showing below.
    EXPECT_EQ(hv::win32::test::awaitPixel(probe_, icon, 11, 3, hv::win32::test::kTestIconRed),
              hv::win32::test::kTestIconRed);
    EXPECT_NE(hv::win32::test::pixelOf(probe_, icon, 11, 18), hv::win32::test::kTestIconRed);

    hv::win32::test::MessageLog::instance().clear();
    std::string out;
    ASSERT_EQ(server_->run("xdotool mousemove --sync 1010 10 click 3", &out), 0) << out;
    auto reports = awaitMessages(owner, {kCallback}, 2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].wParam, 3u);
    EXPECT_EQ(reports[0].lParam, WM_RBUTTONDOWN);
    EXPECT_EQ(reports[1].lParam, WM_RBUTTONUP);
    // The pointer is where the icon was clicked, where the owner opens the icon's menu, although
    // no window of ours saw it go there.
    POINT pointer{};
    ASSERT_TRUE(GetCursorPos(&pointer));
    EXPECT_EQ(pointer.x, 1010);
    EXPECT_EQ(pointer.y, 10);

    // A second press soon after on the same icon is a double click, as the shell reports it.
    hv::win32::test::MessageLog::instance().clear();
    ASSERT_EQ(server_->run("xdotool click --repeat 2 --delay 80 1", &out), 0) << out;
    reports = awaitMessages(owner, {kCallback}, 4);
    std::vector<LPARAM> kinds;
    for (auto& r : reports) kinds.push_back(r.lParam);
    EXPECT_EQ(kinds, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// The window's WM_STATE (NormalState, IconicState) once it is the state expected, or what it is
// after 5 s (-1 for none).
long awaitWmState(Display* display, Window id, long expected) {
    long state = -1;
    for (int i = 0; i < 500 && state != expected; ++i) {
        if (i) std::this_thread::sleep_for(10ms);
        Atom type = None, wmState = XInternAtom(display, "WM_STATE", False);
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, id, wmState, 0, 2, False, wmState, &type, &format, &items, &after,
                               &data) == Success &&
            data && items >= 1)
            state = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
    }
    return state;
}

// Minimised through Win32 or through the window manager's own buttons, the window is the window
// manager's icon and Win32 says so; without a window manager it is only hidden.
TEST_F(X11DisplayTest, MinimisedWindowsAreTheWindowManagersIcons) {
    HWND bare = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"No manager", RECT{10, 10, 210, 110});
    ASSERT_TRUE(awaitMapped(bare));
    ShowWindow(bare, SW_MINIMIZE);
    XWindowAttributes attributes{};
    for (int i = 0; i < 500 && XGetWindowAttributes(probe_, topWindow(bare), &attributes) &&
                    attributes.map_state == IsViewable;
         ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(attributes.map_state, IsViewable);
    ShowWindow(bare, SW_RESTORE);
    EXPECT_TRUE(awaitMapped(bare));

    hv::win32::test::TestWindowManager manager(server_->name());
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Iconify", RECT{100, 100, 400, 300});
    ASSERT_TRUE(awaitMapped(hwnd));
    EXPECT_EQ(awaitWmState(probe_, topWindow(hwnd), NormalState), NormalState);
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_EQ(awaitWmState(probe_, topWindow(hwnd), IconicState), IconicState);
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_EQ(awaitWmState(probe_, topWindow(hwnd), NormalState), NormalState);
    EXPECT_TRUE(awaitMapped(hwnd));

    auto awaitIconic = [&](bool iconic) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(hv::test::kEventWaitMs);
        while ((IsIconic(hwnd) != FALSE) != iconic && std::chrono::steady_clock::now() < until) {
            hv::win32::test::pumpMessages();
            std::this_thread::sleep_for(10ms);
        }
        return (IsIconic(hwnd) != FALSE) == iconic;
    };
    manager.iconify(topWindow(hwnd));
    EXPECT_TRUE(awaitIconic(true));
    manager.restore(topWindow(hwnd));
    EXPECT_TRUE(awaitIconic(false));
    EXPECT_TRUE(awaitMapped(hwnd));
}

// The manager turns a shown window into an icon by itself, and the window changes (here its title)
// before the minimise posted for that icon reaches it: the change is no restore, so the icon is not
// mapped again, and the window becomes and stays an icon. The icon may come long after the window
// was shown, or while we are still to hear of it being shown (we then read the icon twice).
TEST_F(X11DisplayTest, AWindowChangedBeforeItHearsOfTheManagersIconStaysAnIcon) {
    for (const bool iconOnShow : {false, true}) {
        SCOPED_TRACE(iconOnShow ? "made an icon as it was shown" : "made an icon once shown");
        hv::win32::test::TestWindowManager manager(server_->name());
        if (iconOnShow) manager.iconifyOnMap();
        HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Changed as an icon",
                               RECT{100, 100, 400, 300});
        if (!iconOnShow) {
            ASSERT_TRUE(awaitMapped(hwnd));
            ASSERT_EQ(awaitWmState(probe_, topWindow(hwnd), NormalState), NormalState);
            manager.iconify(topWindow(hwnd));
        }
        MSG posted{};
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(hv::test::kEventWaitMs);
        while (!PeekMessageW(&posted, hwnd, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(posted.message, static_cast<UINT>(WM_SYSCOMMAND)) << "the manager's icon was not heard";
        const std::size_t mapsBefore = manager.mapRequests();
        SetWindowTextW(hwnd, u"Renamed as an icon");
        EXPECT_EQ(manager.mapRequests(), mapsBefore) << "the change mapped the icon again";

        hv::win32::test::pumpMessages();
        EXPECT_TRUE(IsIconic(hwnd));
        EXPECT_EQ(awaitWmState(probe_, topWindow(hwnd), IconicState), IconicState);
        EXPECT_EQ(manager.mapRequests(), mapsBefore);
        DestroyWindow(hwnd);
    }
}

// A minimise undone before the window manager answered it: the manager's late icon is an answer
// the program already overrode, so the window stays restored and the manager hears so again.
TEST_F(X11DisplayTest, ARestoreBeforeTheManagersAnswerKeepsTheWindowRestored) {
    hv::win32::test::TestWindowManager manager(server_->name());
    HWND hwnd =
        makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Quick restore", RECT{100, 100, 400, 300});
    ASSERT_TRUE(awaitMapped(hwnd));
    ASSERT_EQ(awaitWmState(probe_, topWindow(hwnd), NormalState), NormalState);

    manager.holdIconRequests();
    ShowWindow(hwnd, SW_MINIMIZE);
    for (int i = 0; i < 500 && manager.heldIconRequests() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(manager.heldIconRequests(), 1u);
    ShowWindow(hwnd, SW_RESTORE);
    manager.answerHeld();

    EXPECT_EQ(awaitWmState(probe_, topWindow(hwnd), NormalState), NormalState);
    EXPECT_TRUE(awaitMapped(hwnd));
    // Whatever the icon made the backend post came before the manager's Normal state.
    hv::win32::test::pumpMessages();
    EXPECT_FALSE(IsIconic(hwnd));
}

BOOL CALLBACK countMonitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rect);
    return TRUE;
}

TEST_F(X11DisplayTest, RandrMonitorsAreTheDisplaysMonitors) {
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Monitors", RECT{100, 100, 500, 400});
    ASSERT_TRUE(awaitMapped(hwnd));
    std::vector<RECT> before;
    EnumDisplayMonitors(nullptr, nullptr, countMonitor, reinterpret_cast<LPARAM>(&before));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], (RECT{0, 0, 1280, 1024}));
    hv::win32::test::MessageLog::instance().clear();
    // The request of `xrandr --setmonitor`, from a connection that stays open: the server drops a
    // client's monitors when the client goes, so xrandr's own would be gone at once.
    for (int i = 0; i < 2; ++i) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(probe_, 0);
        monitor->name = XInternAtom(probe_, i ? "right" : "left", False);
        monitor->x = i * 640;
        monitor->width = 640;
        monitor->height = 1024;
        monitor->mwidth = 169;
        monitor->mheight = 271;
        monitor->primary = i == 0;
        XRRSetMonitor(probe_, DefaultRootWindow(probe_), monitor);
        XRRFreeMonitors(monitor);
    }
    XSync(probe_, False);
    EXPECT_GE(awaitMessages(hwnd, {WM_DISPLAYCHANGE}).size(), 1u);
    // Each monitor set is a change of its own: the first report may come before the second monitor.
    std::vector<RECT> after;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline;) {
        after.clear();
        EnumDisplayMonitors(nullptr, nullptr, countMonitor, reinterpret_cast<LPARAM>(&after));
        if (after.size() == 3u) break;
        hv::win32::test::pumpMessages();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(after.size(), 3u);  // the output's own monitor stays beside the two
    EXPECT_EQ(after[0], (RECT{0, 0, 640, 1024}));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 3);
}

TEST(X11DisplayChoice, NullUnlessADisplayIsNamedAndNotRefused) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(hv::win32::x11display::fromEnvironment(), nullptr);
    setenv("DISPLAY", ":987654", 1);  // nothing listens there
    unsetenv("HV_DISPLAY");
    EXPECT_EQ(hv::win32::x11display::fromEnvironment(), nullptr);
    if (XvfbServer::installed()) {
        XvfbServer server;
        ASSERT_TRUE(server.running());
        setenv("DISPLAY", server.name().c_str(), 1);
        EXPECT_NE(hv::win32::x11display::fromEnvironment(), nullptr);
        setenv("HV_DISPLAY", "null", 1);
        EXPECT_EQ(hv::win32::x11display::fromEnvironment(), nullptr);
    }
    setenv("HV_DISPLAY", "null", 1);
    saved.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
