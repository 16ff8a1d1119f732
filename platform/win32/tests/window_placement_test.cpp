// The placement record as Windows keeps it, on a screen whose work area does not start at (0, 0)
// (a taskbar at the left and the top): top-level windows in workspace coordinates (relative to
// the work area), tool windows in screen coordinates, children in their parent's client area.
#include "window_test_support.h"

namespace {

using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

class PlacementTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        nulldisplay::setMonitors(
            {hv::win32::DisplayMonitor{RECT{0, 0, 1920, 1080}, RECT{100, 50, 1920, 1080}}});
    }
    static WINDOWPLACEMENT placementOf(HWND w) {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        EXPECT_TRUE(GetWindowPlacement(w, &wp));
        return wp;
    }
    static RECT rectOf(HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        return r;
    }
};

TEST_F(PlacementTest, EachKindOfWindowKeepsItsNormalRectangleInItsOwnCoordinates) {
    HWND top = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"", RECT{300, 200, 700, 500});
    HWND tool = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{300, 200, 500, 300}, WS_EX_TOOLWINDOW);
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, top, u"", RECT{10, 20, 110, 70});
    struct Case {
        const char* what;
        HWND hwnd;
        RECT normal;
    };
    for (const Case& c : {Case{"top-level, workspace", top, RECT{200, 150, 600, 450}},
                          Case{"tool window, screen", tool, RECT{300, 200, 500, 300}},
                          Case{"child, parent's client area", child, RECT{10, 20, 110, 70}}}) {
        WINDOWPLACEMENT wp = placementOf(c.hwnd);
        EXPECT_EQ(wp.rcNormalPosition, c.normal) << c.what;
        EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL)) << c.what;
        // Putting the same record back changes nothing.
        ASSERT_TRUE(SetWindowPlacement(c.hwnd, &wp)) << c.what;
        EXPECT_EQ(placementOf(c.hwnd).rcNormalPosition, c.normal) << c.what;
    }
    EXPECT_EQ(rectOf(top), (RECT{300, 200, 700, 500}));
    EXPECT_EQ(rectOf(tool), (RECT{300, 200, 500, 300}));

    // A record for a maximised window: it restores to the workspace rectangle it was given.
    WINDOWPLACEMENT wp = placementOf(top);
    wp.rcNormalPosition = RECT{0, 0, 400, 300};
    wp.showCmd = SW_SHOWMAXIMIZED;
    ASSERT_TRUE(SetWindowPlacement(top, &wp));
    EXPECT_TRUE(IsZoomed(top));
    wp = placementOf(top);
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(wp.rcNormalPosition, (RECT{0, 0, 400, 300}));
    EXPECT_EQ(wp.ptMaxPosition.x, -8) << "maximised over the work area's edge, in workspace coordinates";
    EXPECT_EQ(wp.ptMaxPosition.y, -8);
    ShowWindow(top, SW_RESTORE);
    EXPECT_EQ(rectOf(top), (RECT{100, 50, 500, 350})) << "the work area's corner is the workspace origin";

    // The icon position is kept only when the record says so.
    wp = placementOf(top);
    wp.flags = WPF_SETMINPOSITION;
    wp.ptMinPosition = POINT{20, 30};
    wp.showCmd = SW_SHOWMINIMIZED;
    ASSERT_TRUE(SetWindowPlacement(top, &wp));
    EXPECT_TRUE(IsIconic(top));
    wp = placementOf(top);
    EXPECT_EQ(wp.ptMinPosition.x, 20);
    EXPECT_EQ(wp.ptMinPosition.y, 30);
    EXPECT_EQ(wp.rcNormalPosition, (RECT{0, 0, 400, 300}));
}

TEST_F(PlacementTest, ZOrderNeighboursAndANewMonitorLayoutIsAnnounced) {
    HWND below = makeWindow(WS_POPUP | WS_VISIBLE);
    HWND above = makeWindow(WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetWindow(below, GW_HWNDPREV), above);
    EXPECT_TRUE(BringWindowToTop(below));
    EXPECT_EQ(GetWindow(above, GW_HWNDPREV), below);

    hv::win32::test::MessageLog::instance().clear();
    nulldisplay::setMonitors({hv::win32::DisplayMonitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}}});
    hv::win32::test::pumpMessages();
    auto changes = hv::win32::test::MessageLog::instance().messagesOf(above, {WM_DISPLAYCHANGE});
    EXPECT_EQ(changes.size(), 1u);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work, (RECT{0, 0, 1280, 984}));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(above, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork, work);
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
}

}  // namespace
