// The mouse as Windows delivers it: WM_SETCURSOR to the window under the pointer before each move
// or click (none while a window holds the capture), client coordinates that go negative and come
// back sign-extended, the wheel in screen coordinates, a warp of the pointer that is a move like
// any other, and WM_MOUSELEAVE only for a window that asked for it.
#include "window_test_support.h"

#include <win32/windowsx.h>

namespace {

using hv::win32::test::LoggedMessage;
using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

class MouseTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        hv::win32::useManualMessageClock(true);
        w_ = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{100, 100, 300, 250});
        hv::win32::test::pumpMessages();
        MessageLog::instance().clear();
    }
    std::vector<LoggedMessage> pumped(const std::vector<UINT>& kinds) {
        hv::win32::test::pumpMessages();
        std::vector<LoggedMessage> out;
        for (auto& e : MessageLog::instance().entries()) {
            if (std::find(kinds.begin(), kinds.end(), e.message) != kinds.end()) out.push_back(e);
        }
        MessageLog::instance().clear();
        return out;
    }
    HWND w_ = nullptr;
};

TEST_F(MouseTest, TheWindowUnderThePointerSetsTheCursorBeforeEachMoveUnlessTheMouseIsCaptured) {
    nulldisplay::moveMouse(150, 160);
    auto got = pumped({WM_SETCURSOR, WM_MOUSEMOVE});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_SETCURSOR));
    EXPECT_EQ(got[0].wParam, reinterpret_cast<WPARAM>(w_));
    EXPECT_EQ(LOWORD(got[0].lParam), HTCLIENT);
    EXPECT_EQ(HIWORD(got[0].lParam), WM_MOUSEMOVE);
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_MOUSEMOVE));

    SetCapture(w_);
    nulldisplay::moveMouse(40, 30);  // left of and above the window
    got = pumped({WM_SETCURSOR, WM_MOUSEMOVE});
    ASSERT_EQ(got.size(), 1u) << "no WM_SETCURSOR while captured";
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), -60) << "client coordinates are signed 16-bit values";
    EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), -70);
    ReleaseCapture();
    EXPECT_EQ(pumped({WM_CAPTURECHANGED}).size(), 1u);
}

TEST_F(MouseTest, TheWheelComesInScreenCoordinatesAndAWarpIsAMove) {
    nulldisplay::moveMouse(150, 160);
    pumped({});
    nulldisplay::turnWheel(-WHEEL_DELTA);
    auto got = pumped({WM_MOUSEWHEEL});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), -WHEEL_DELTA);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 150);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 160);

    ASSERT_TRUE(SetCursorPos(120, 110));
    got = pumped({WM_MOUSEMOVE});
    ASSERT_EQ(got.size(), 1u) << "moving the pointer from the program moves it for the windows too";
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 20);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 10);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 120);
}

TEST_F(MouseTest, LeavingIsReportedOnlyAfterTrackMouseEvent) {
    nulldisplay::moveMouse(150, 160);
    nulldisplay::moveMouse(500, 500);
    EXPECT_TRUE(pumped({WM_MOUSELEAVE}).empty()) << "nobody asked";

    nulldisplay::moveMouse(150, 160);
    pumped({});
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, w_, 0};
    ASSERT_TRUE(TrackMouseEvent(&track));
    nulldisplay::moveMouse(160, 170);
    EXPECT_TRUE(pumped({WM_MOUSELEAVE}).empty()) << "still inside";
    nulldisplay::moveMouse(500, 500);
    EXPECT_EQ(pumped({WM_MOUSELEAVE}).size(), 1u);
    nulldisplay::moveMouse(150, 160);
    nulldisplay::moveMouse(500, 500);
    EXPECT_TRUE(pumped({WM_MOUSELEAVE}).empty()) << "once per request";
}

}  // namespace
