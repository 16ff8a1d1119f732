// Window rectangles in the virtual screen: frames, showing and hiding, minimised and maximised
// states with their placement, SetWindowPos and its messages, z-order, monitors.
#include "window_test_support.h"

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

RECT windowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

SIZE clientSize(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return SIZE{r.right, r.bottom};
}

TEST_F(WindowTest, AnAdjustedRectangleGivesExactlyTheAskedClientSize) {
    RECT classic{0, 0, 0, 0};
    AdjustWindowRectEx(&classic, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(classic, (RECT{-8, -31, 8, 8})) << "the frame of Windows 10 at 96 dpi";
    RECT fixed{0, 0, 0, 0};
    AdjustWindowRectEx(&fixed, WS_CAPTION | WS_SYSMENU, FALSE, 0);
    EXPECT_EQ(fixed, (RECT{-3, -26, 3, 3}));

    struct Case {
        DWORD style;
        DWORD exStyle;
    };
    const Case cases[] = {
        {WS_OVERLAPPEDWINDOW, 0},
        {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0},
        {WS_POPUP, 0},
        {WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE},
        {WS_POPUP | WS_THICKFRAME, WS_EX_STATICEDGE},
        {WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME},
    };
    for (const Case& c : cases) {
        RECT r{50, 50, 450, 150};
        AdjustWindowRectEx(&r, c.style, FALSE, c.exStyle);
        HWND w = makeWindow(c.style, nullptr, u"", r, c.exStyle);
        ASSERT_NE(w, nullptr);
        SIZE s = clientSize(w);
        EXPECT_EQ(s.cx, 400) << std::hex << c.style << " " << c.exStyle;
        EXPECT_EQ(s.cy, 100) << std::hex << c.style << " " << c.exStyle;
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        EXPECT_EQ(origin.x, 50);
        EXPECT_EQ(origin.y, 50);
        DestroyWindow(w);
    }
}

TEST_F(WindowTest, ShowWindowAnswersThePreviousVisibilityAndSaysSoOnlyOnChange) {
    HWND w = makeWindow();
    const std::vector<UINT> watched = {WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED};
    MessageLog::instance().clear();
    EXPECT_FALSE(ShowWindow(w, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(MessageLog::instance().messagesOf(w, watched), watched);
    EXPECT_EQ(GetActiveWindow(), nullptr) << "SW_SHOWNA does not activate";
    EXPECT_TRUE(ShowWindow(w, SW_SHOW));
    EXPECT_EQ(GetActiveWindow(), w);

    MessageLog::instance().clear();
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));
    EXPECT_EQ(MessageLog::instance().messagesOf(w, watched), watched);
    auto entries = MessageLog::instance().entries();
    EXPECT_EQ(entries.front().message, static_cast<UINT>(WM_SHOWWINDOW));
    EXPECT_EQ(entries.front().wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(GetActiveWindow(), nullptr) << "hiding the active window deactivates it";
    MessageLog::instance().clear();
    EXPECT_FALSE(ShowWindow(w, SW_HIDE));
    EXPECT_TRUE(MessageLog::instance().entries().empty());
}

WPARAM lastSizeType(HWND w) {
    WPARAM type = 99;
    for (auto& e : MessageLog::instance().entries()) {
        if (e.hwnd == w && e.message == WM_SIZE) type = e.wParam;
    }
    return type;
}

TEST_F(WindowTest, MinimiseMaximiseAndRestoreKeepTheNormalPlace) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"", RECT{100, 100, 500, 400});
    const RECT normal = windowRect(w);

    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_EQ(lastSizeType(w), static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_EQ(clientSize(w).cx, 0);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(w, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(wp.rcNormalPosition, normal) << "the work area starts at the origin here";

    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(windowRect(w), normal);
    EXPECT_EQ(lastSizeType(w), static_cast<WPARAM>(SIZE_RESTORED));

    ShowWindow(w, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_EQ(lastSizeType(w), static_cast<WPARAM>(SIZE_MAXIMIZED));
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(windowRect(w), (RECT{work.left - 8, work.top - 8, work.right + 8, work.bottom + 8}))
        << "the frame hangs just outside the work area";
    EXPECT_EQ(clientSize(w).cx, work.right - work.left);

    // Minimised from maximised, a restore goes back to maximised; a second restore to normal.
    ShowWindow(w, SW_MINIMIZE);
    GetWindowPlacement(w, &wp);
    EXPECT_EQ(wp.flags & WPF_RESTORETOMAXIMIZED, static_cast<UINT>(WPF_RESTORETOMAXIMIZED));
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    EXPECT_EQ(windowRect(w), normal);
}

TEST_F(WindowTest, PlacementChangesTheRestoredRectangleOfAMinimisedWindow) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"", RECT{100, 100, 500, 400});
    ShowWindow(w, SW_MINIMIZE);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(w, &wp);
    wp.rcNormalPosition = RECT{10, 20, 210, 220};
    wp.showCmd = SW_SHOWNA;
    ASSERT_TRUE(SetWindowPlacement(w, &wp));
    EXPECT_TRUE(IsIconic(w)) << "SW_SHOWNA keeps the state";
    ShowWindow(w, SW_RESTORE);
    EXPECT_EQ(windowRect(w), (RECT{10, 20, 210, 220}));

    wp.rcNormalPosition = RECT{300, 300, 600, 500};
    wp.showCmd = SW_SHOWNORMAL;
    SetWindowPlacement(w, &wp);
    EXPECT_EQ(windowRect(w), (RECT{300, 300, 600, 500})) << "a normal window moves there at once";
}

LRESULT CALLBACK narrowingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_WINDOWPOSCHANGING) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!(pos->flags & SWP_NOSIZE) && pos->cx > 300) pos->cx = 300;
    }
    return hv::win32::test::loggingProc(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, SetWindowPosLetsTheWindowAmendTheMoveAndReportsWhatChanged) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{0, 0, 100, 100});
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(narrowingProc));
    MessageLog::instance().clear();
    ASSERT_TRUE(SetWindowPos(w, nullptr, 40, 50, 500, 200, SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(windowRect(w), (RECT{40, 50, 340, 250}));
    auto seq = MessageLog::instance().messagesOf(w, {WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE});
    EXPECT_EQ(seq, (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));

    MessageLog::instance().clear();
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(MessageLog::instance().messagesOf(w, {WM_MOVE, WM_SIZE}).empty()) << "nothing moved";

    // A child's coordinates are its parent's client coordinates.
    HWND child = CreateWindowExW(0, kLoggingClass, u"", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, w, nullptr,
                                 nullptr, nullptr);
    EXPECT_EQ(windowRect(child), (RECT{50, 70, 80, 110}));
    POINT p{5, 5};
    MapWindowPoints(child, w, &p, 1);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 25);
    EXPECT_EQ(WindowFromPoint(POINT{55, 75}), child);
    EXPECT_EQ(WindowFromPoint(POINT{45, 55}), w);
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{55, 75}), w) << "hidden windows are not hit";
    EXPECT_EQ(WindowFromPoint(POINT{1000, 1000}), nullptr);
}

std::vector<HWND> zOrder(const std::vector<HWND>& among) {
    std::vector<HWND> order;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (std::find(among.begin(), among.end(), h) != among.end()) order.push_back(h);
    }
    return order;
}

TEST_F(WindowTest, ZOrderKeepsTopmostAboveAndOwnedWindowsOverTheirOwner) {
    HWND a = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND b = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND c = makeWindow(WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(zOrder({a, b, c}), (std::vector<HWND>{c, b, a})) << "new windows open on top";
    BringWindowToTop(a);
    EXPECT_EQ(zOrder({a, b, c}), (std::vector<HWND>{a, c, b}));
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    BringWindowToTop(c);
    EXPECT_EQ(zOrder({a, b, c}), (std::vector<HWND>{b, c, a})) << "topmost stays above";
    EXPECT_TRUE(GetWindowLongW(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(zOrder({a, b, c}), (std::vector<HWND>{c, a, b}));
    SetWindowPos(b, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(zOrder({a, b, c}), (std::vector<HWND>{c, b, a})) << "placed right after a window";

    HWND owned = makeWindow(WS_POPUP | WS_VISIBLE, a);
    BringWindowToTop(a);
    EXPECT_EQ(zOrder({a, b, c, owned}), (std::vector<HWND>{owned, a, c, b}));

    std::vector<HWND> enumerated;
    EnumWindows(
        [](HWND h, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&enumerated));
    std::vector<HWND> ours;
    for (HWND h : enumerated) {
        if (h == a || h == b || h == c || h == owned) ours.push_back(h);
    }
    EXPECT_EQ(ours, zOrder({a, b, c, owned}));
}

TEST_F(WindowTest, MonitorsComeFromTheDisplay) {
    nulldisplay::setMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}},
                              {RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1024}}});
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920) << "the primary monitor";
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    HMONITOR second = MonitorFromPoint(POINT{1920, 500}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(second, nullptr) << "a left edge belongs to its monitor";
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(second, &info));
    EXPECT_EQ(info.rcMonitor, (RECT{1920, 0, 3200, 1024}));
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTONEAREST), second);
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 500}, MONITOR_DEFAULTTOPRIMARY), MonitorFromPoint(POINT{0, 0}, 0));

    std::vector<RECT> seen;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT r, LPARAM p) {
            reinterpret_cast<std::vector<RECT>*>(p)->push_back(*r);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen.size(), 2u);
    HWND w = makeWindow(WS_POPUP, nullptr, u"", RECT{2000, 100, 2100, 200});
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), second);
}

}  // namespace
