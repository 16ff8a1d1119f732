// Frames as Windows draws them: a menu bar takes its height off the client area and
// AdjustWindowRectEx knows it; WM_GETMINMAXINFO's track sizes hold for SetWindowPos and
// maximising; a window that answers WM_NCCALCSIZE without a frame is all client area and gets
// WM_NCPAINT before its background is erased.
#include "window_test_support.h"

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;

RECT windowRectOf(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return r;
}
SIZE clientSizeOf(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    return SIZE{r.right, r.bottom};
}

// The menu data is not this family's: any handle will do for the window's side of the bar.
const HMENU kMenu = reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(0x5150));

TEST_F(WindowTest, AMenuBarShrinksTheClientAreaAsAdjustWindowRectExSays) {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0);
    RECT noMenu{0, 0, 0, 0};
    AdjustWindowRectEx(&noMenu, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const int bar = noMenu.top - frame.top;
    EXPECT_EQ(bar, GetSystemMetrics(SM_CYMENU));

    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    const RECT outer = windowRectOf(w);
    const SIZE before = clientSizeOf(w);
    ASSERT_TRUE(SetMenu(w, kMenu));
    EXPECT_EQ(GetMenu(w), kMenu);
    EXPECT_EQ(windowRectOf(w), outer) << "the window keeps its size";
    EXPECT_EQ(clientSizeOf(w).cy, before.cy - bar) << "the client area gives up the bar's height";
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.y, outer.top - frame.top);
    EXPECT_TRUE(DrawMenuBar(w));

    // A window created from an adjusted rectangle with a menu has exactly the asked client area.
    RECT asked{50, 60, 350, 260};
    AdjustWindowRectEx(&asked, WS_CAPTION | WS_SYSMENU, TRUE, 0);
    HWND fixed = makeWindow(WS_CAPTION | WS_SYSMENU, nullptr, u"", asked);
    SetMenu(fixed, kMenu);
    EXPECT_EQ(clientSizeOf(fixed).cx, 300);
    EXPECT_EQ(clientSizeOf(fixed).cy, 200);

    ASSERT_TRUE(SetMenu(w, nullptr));
    EXPECT_EQ(clientSizeOf(w).cy, before.cy);
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, w, u"", RECT{0, 0, 50, 50});
    MessageLog::instance().clear();
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(MessageLog::instance().messagesOf(child, {WM_WINDOWPOSCHANGED, WM_CHILDACTIVATE}),
              (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_CHILDACTIVATE}))
        << "a child brought forward is told it is the active child";
    SetLastError(0);
    EXPECT_FALSE(SetMenu(child, kMenu));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CHILD_WINDOW_MENU));
}

// Answers WM_GETMINMAXINFO with track sizes from 300 x 200 to 800 x 600.
LRESULT CALLBACK limitedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{300, 200};
        info->ptMaxTrackSize = POINT{800, 600};
        return 0;
    }
    return hv::win32::test::loggingProc(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, TrackSizesHoldForSetWindowPosAndMaximising) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(limitedProc));
    struct Case {
        int cx, cy;
        SIZE expected;
    };
    for (const Case& c :
         {Case{100, 100, {300, 200}}, Case{2000, 2000, {800, 600}}, Case{500, 100, {500, 200}}}) {
        SetWindowPos(w, nullptr, 10, 10, c.cx, c.cy, SWP_NOZORDER);
        RECT r = windowRectOf(w);
        EXPECT_EQ(r.right - r.left, c.expected.cx) << c.cx << " x " << c.cy;
        EXPECT_EQ(r.bottom - r.top, c.expected.cy) << c.cx << " x " << c.cy;
    }
    ShowWindow(w, SW_MAXIMIZE);
    RECT r = windowRectOf(w);
    EXPECT_EQ(r.right - r.left, 800) << "maximised no larger than the maximum track size";
    EXPECT_EQ(r.bottom - r.top, 600);
    ShowWindow(w, SW_RESTORE);

    // Windows' own minimum holds for overlapped windows; a popup without a sizing border has none.
    HWND overlapped = makeWindow(WS_OVERLAPPEDWINDOW);
    MoveWindow(overlapped, 0, 0, 20, 10, FALSE);
    EXPECT_EQ(windowRectOf(overlapped),
              (RECT{0, 0, GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)}));
    HWND popup = makeWindow(WS_POPUP);
    MoveWindow(popup, 0, 0, 20, 10, FALSE);
    EXPECT_EQ(windowRectOf(popup), (RECT{0, 0, 20, 10}));
}

// A window that draws its own frame: its client area is the whole window.
LRESULT CALLBACK framelessProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCALCSIZE) {
        MessageLog::instance().add(
            hv::win32::test::LoggedMessage{hwnd, msg, wParam, lParam, GetCurrentThreadId()});
        return wParam ? WVR_VALIDRECTS | WVR_REDRAW : 0;
    }
    if (msg == WM_NCPAINT) {
        MessageLog::instance().add(
            hv::win32::test::LoggedMessage{hwnd, msg, wParam, lParam, GetCurrentThreadId()});
        return 0;
    }
    return hv::win32::test::loggingProc(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, AFramelessWindowIsAllClientAndPaintsItsFrameFirst) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = framelessProc;
    wc.lpszClassName = u"HvTestFrameless";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND w = CreateWindowExW(0, u"HvTestFrameless", u"", WS_POPUP | WS_THICKFRAME | WS_CAPTION, 40, 30, 200,
                             100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client, (RECT{0, 0, 200, 100}));
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin.x, 40);
    EXPECT_EQ(origin.y, 30);

    MessageLog::instance().clear();
    ShowWindow(w, SW_SHOW);
    hv::win32::test::pumpMessages();
    EXPECT_EQ(MessageLog::instance().messagesOf(w, {WM_PAINT, WM_NCPAINT, WM_ERASEBKGND}),
              (std::vector<UINT>{WM_PAINT, WM_NCPAINT, WM_ERASEBKGND}));
    MessageLog::instance().clear();
    InvalidateRect(w, nullptr, TRUE);
    hv::win32::test::pumpMessages();
    EXPECT_EQ(MessageLog::instance().messagesOf(w, {WM_NCPAINT}), std::vector<UINT>{})
        << "the frame is drawn again only when it changed";
    SetWindowPos(w, nullptr, 0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(w, &client);
    EXPECT_EQ(client, (RECT{0, 0, 300, 120}));
    hv::win32::test::pumpMessages();
    EXPECT_EQ(MessageLog::instance().messagesOf(w, {WM_NCPAINT}), std::vector<UINT>{WM_NCPAINT});
    DestroyWindow(w);
    UnregisterClassW(u"HvTestFrameless", nullptr);
}

// The caption's buttons answer the hit test at the caption's right end, and a press on them asks
// for their command.
TEST_F(WindowTest, CaptionButtonsAreHitAndPressedLikeWindowsOnes) {
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Buttons", RECT{100, 100, 500, 400});
    HWND tool = makeWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, nullptr, u"Tool",
                           RECT{600, 100, 800, 300}, WS_EX_TOOLWINDOW);
    RECT outer;
    GetWindowRect(hwnd, &outer);
    const int border = GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    const int y = outer.top + border + caption / 2;
    auto hit = [](HWND w, int x, int y) { return SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
    EXPECT_EQ(hit(hwnd, outer.right - border - 2, y), HTCLOSE);
    EXPECT_EQ(hit(hwnd, outer.right - border - caption - 2, y), HTMAXBUTTON);
    EXPECT_EQ(hit(hwnd, outer.right - border - 2 * caption - 2, y), HTMINBUTTON);
    EXPECT_EQ(hit(hwnd, outer.right - border - 3 * caption - 2, y), HTCAPTION);
    RECT toolRect;
    GetWindowRect(tool, &toolRect);
    const int toolY = toolRect.top + GetSystemMetrics(SM_CYFIXEDFRAME) + 5;
    EXPECT_EQ(hit(tool, toolRect.right - 10, toolY), HTCLOSE);
    EXPECT_EQ(hit(tool, toolRect.right - 40, toolY), HTCAPTION) << "a tool window has only its close box";

    MessageLog::instance().clear();
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTMINBUTTON, MAKELPARAM(outer.right - border - 2 * caption - 2, y));
    EXPECT_TRUE(IsIconic(hwnd));
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCLOSE, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
