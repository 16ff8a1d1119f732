// With no window manager running, the Windows frame is ours to draw around the client area, and
// real clicks on its caption buttons work as on Windows.
#include "x11_test_support.h"

namespace {

using hv::win32::test::X11DisplayTest;
using namespace std::chrono_literals;

TEST_F(X11DisplayTest, OwnFrameIsDrawnAndItsCaptionButtonsWork) {
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Own frame", RECT{100, 100, 420, 300});
    ASSERT_TRUE(awaitMapped(hwnd));
    auto shot = shoot(hwnd, "x11-own-frame");
    ASSERT_EQ(shot.pixels.size(), static_cast<std::size_t>(shot.width) * shot.height);
    EXPECT_EQ(shot.pixel(0, 0), 0x707070u);                // the outer line
    EXPECT_EQ(shot.pixel(shot.width / 2, 12), 0xFFFFFFu);  // the caption
    EXPECT_EQ(shot.pixel(3, shot.height / 2), 0xF0F0F0u);  // the sizing border
    EXPECT_EQ(clientDifferences(hwnd, shot), 0);

    RECT outer;
    GetWindowRect(hwnd, &outer);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    const int border = GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    auto clickAt = [&](int x, int y) {
        std::string out;
        EXPECT_EQ(
            server_->run(
                "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1", &out),
            0)
            << out;
    };
    // The minimise box, the third from the right.
    hv::win32::test::MessageLog::instance().clear();
    clickAt(outer.right - border - 2 * caption - caption / 2, outer.top + border + caption / 2);
    auto commands = awaitMessages(hwnd, {WM_SYSCOMMAND});
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0].wParam & 0xFFF0, static_cast<WPARAM>(SC_MINIMIZE));
    EXPECT_TRUE(IsIconic(hwnd));

    ShowWindow(hwnd, SW_RESTORE);
    ASSERT_TRUE(awaitMapped(hwnd));
    hv::win32::test::MessageLog::instance().clear();
    clickAt(outer.right - border - caption / 2, outer.top + border + caption / 2);
    commands = awaitMessages(hwnd, {WM_SYSCOMMAND});
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0].wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
