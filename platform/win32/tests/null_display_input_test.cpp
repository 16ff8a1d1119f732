// Input on the null display: the mouse goes to the window under the pointer (or holding the
// capture) in client coordinates, clicks activate, double clicks need CS_DBLCLKS, keys go to the
// focus window and become characters through TranslateMessage; windows keep a framebuffer.
#include "window_test_support.h"

#include <win32/internal/window_surface.h>

namespace {

using hv::win32::test::LoggedMessage;
using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

// The manual message clock lets each test choose how much time passes between input events, which
// the double-click checks rely on.
class InputTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        hv::win32::useManualMessageClock(true);
    }
    // The logged messages of the given kinds, after pumping.
    std::vector<LoggedMessage> pumped(const std::vector<UINT>& kinds) {
        // Pumps the queue, then returns only the logged messages of the given kinds.
        return hv::win32::test::pumpedMessages(kinds);
    }
};

// The right button is included so that a right click reaching any window would show up in the
// filtered log.
const std::vector<UINT> kButtons = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN};

// The move reaches the child first; the default handling of WM_MOUSEACTIVATE passes it on to the
// parent; the old active window hears of the change before the new one; only then does the button
// press arrive.
TEST_F(InputTest, AClickReachesTheWindowUnderThePointerAndActivatesItsTopLevelWindow) {
    HWND back = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{0, 0, 300, 300});
    HWND front = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{400, 0, 700, 300});
    HWND child = CreateWindowExW(0, kLoggingClass, u"", WS_CHILD | WS_VISIBLE, 50, 60, 100, 100, back,
                                 nullptr, nullptr, nullptr);
    // The window created last is the active one before the click.
    ASSERT_EQ(GetActiveWindow(), front);
    MessageLog::instance().clear();

    // (70, 90) lies inside back at (0, 0)-(300, 300) and inside the child, which covers 50..150 by
    // 60..160 in back's client area.
    nulldisplay::moveMouse(70, 90);
    nulldisplay::pressMouse(VK_LBUTTON);
    auto got = pumped({WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN, WM_MOUSEMOVE});
    std::vector<std::pair<HWND, UINT>> seq;
    for (auto& e : got) seq.emplace_back(e.hwnd, e.message);
    using P = std::pair<HWND, UINT>;
    EXPECT_EQ(seq, (std::vector<P>{{child, WM_MOUSEMOVE},
                                   {child, WM_MOUSEACTIVATE},
                                   {back, WM_MOUSEACTIVATE},  // the default asks the parent
                                   {front, WM_ACTIVATE},
                                   {back, WM_ACTIVATE},
                                   {child, WM_LBUTTONDOWN}}));
    ASSERT_EQ(got.size(), 6u);
    // got[4] is back's WM_ACTIVATE, and its low word says the activation came from a click.
    EXPECT_EQ(LOWORD(got[4].wParam), WA_CLICKACTIVE);
    // 70 - 50 = 20 and 90 - 60 = 30.
    EXPECT_EQ(got[5].lParam, MAKELPARAM(20, 30)) << "client coordinates of the child";
    EXPECT_EQ(got[5].wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(GetActiveWindow(), back);
    EXPECT_TRUE(GetKeyState(VK_LBUTTON) & 0x8000);
    nulldisplay::releaseMouse(VK_LBUTTON);
    // The release is only queued; the thread's state changes when it takes the WM_LBUTTONUP, while
    // the async state already shows the button up.
    EXPECT_TRUE(GetKeyState(VK_LBUTTON) & 0x8000)
        << "the thread's key state moves with the messages it takes";
    EXPECT_FALSE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    pumped({});
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);

    // No window covers (5000, 5000), so both right-button events are dropped.
    nulldisplay::moveMouse(5000, 5000);
    nulldisplay::pressMouse(VK_RBUTTON);
    nulldisplay::releaseMouse(VK_RBUTTON);
    EXPECT_TRUE(pumped(kButtons).empty()) << "nothing is under the pointer";
}

TEST_F(InputTest, TheCaptureGetsTheMouseEverywhereUntilReleased) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{100, 100, 200, 200});
    HWND other = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{300, 100, 400, 200});
    SetCapture(w);
    EXPECT_EQ(GetCapture(), w);
    nulldisplay::moveMouse(350, 150);
    auto moves = pumped({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, w);
    // (350, 150) less w's origin (100, 100) gives (250, 50), outside w's client area yet still
    // delivered to it.
    EXPECT_EQ(moves[0].lParam, MAKELPARAM(250, 50));

    SetCapture(other);
    auto changed = pumped({WM_CAPTURECHANGED});
    ASSERT_EQ(changed.size(), 1u);
    // WM_CAPTURECHANGED goes to the window losing the capture, with the new holder in lParam.
    EXPECT_EQ(changed[0].hwnd, w);
    EXPECT_EQ(reinterpret_cast<HWND>(changed[0].lParam), other);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    // With no capture, (150, 150) lies inside w, which now gets the move because it is under the
    // pointer.
    nulldisplay::moveMouse(150, 150);
    moves = pumped({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, w);
}

// Only forwards to loggingProc, so the class registered with it below logs its messages like the
// others yet produces no double clicks, as the test expects.
LRESULT CALLBACK plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return hv::win32::test::loggingProc(hwnd, msg, wParam, lParam);
}

// The cases bracket the limits: 100 ms against 501 ms apart, and 2 px against 3 px off the first
// click's spot.
TEST_F(InputTest, DoubleClicksNeedTheClassStyleTheSameSpotAndLittleTime) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{0, 0, 200, 200});
    auto click = [](int x, int y) {
        nulldisplay::moveMouse(x, y);
        nulldisplay::pressMouse(VK_LBUTTON);
        nulldisplay::releaseMouse(VK_LBUTTON);
    };
    struct Case {
        DWORD gapMs;
        int dx;
        UINT second;
    };
    for (const Case& c : {Case{100, 0, WM_LBUTTONDBLCLK}, Case{100, 2, WM_LBUTTONDBLCLK},
                          Case{501, 0, WM_LBUTTONDOWN}, Case{100, 3, WM_LBUTTONDOWN}}) {
        // Two seconds pass first, so the last click of the previous case cannot pair with this
        // case's first click.
        hv::win32::advanceMessageClock(2000);
        pumped({});
        click(50, 50);
        hv::win32::advanceMessageClock(c.gapMs);
        click(50 + c.dx, 50);
        auto got = pumped(kButtons);
        // Down, up, the second press, up; got[2] is the second press, a double click only when
        // both the time and the distance allow it.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[2].message, c.second) << c.gapMs << " ms, " << c.dx << " px";
    }

    hv::win32::test::registerSimpleClass(u"HvNoDoubleClicks", plainProc);
    HWND plain = CreateWindowExW(0, u"HvNoDoubleClicks", u"", WS_POPUP | WS_VISIBLE, 300, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    pumped({});
    click(350, 50);
    click(350, 50);
    auto got = pumped(kButtons);
    // Two quick clicks on the same spot give no double click on a window of this class.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](auto& e) { return e.message == WM_LBUTTONDBLCLK; }),
              0);
    DestroyWindow(plain);
    UnregisterClassW(u"HvNoDoubleClicks", nullptr);
    (void)w;
}

TEST_F(InputTest, KeysGoToTheFocusAndTranslateToCharacters) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND edit = CreateWindowExW(0, kLoggingClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, w, nullptr,
                                nullptr, nullptr);
    SetFocus(edit);
    pumped({});

    // TranslateMessage turns A into 'a' and Shift+1 into '!', each WM_CHAR arriving between its
    // key's down and up; the left Shift key is reported as VK_SHIFT.
    nulldisplay::pressKey('A');
    nulldisplay::releaseKey('A');
    nulldisplay::pressKey(VK_LSHIFT);
    nulldisplay::pressKey('1');
    nulldisplay::releaseKey('1');
    nulldisplay::releaseKey(VK_LSHIFT);
    auto got = pumped({WM_KEYDOWN, WM_KEYUP, WM_CHAR});
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (auto& e : got) {
        EXPECT_EQ(e.hwnd, edit);
        seen.emplace_back(e.message, e.wParam);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'},
                                                          {WM_CHAR, 'a'},
                                                          {WM_KEYUP, 'A'},
                                                          {WM_KEYDOWN, VK_SHIFT},
                                                          {WM_KEYDOWN, '1'},
                                                          {WM_CHAR, '!'},
                                                          {WM_KEYUP, '1'},
                                                          {WM_KEYUP, VK_SHIFT}}));
    EXPECT_EQ((got[0].lParam >> 16) & 0xFF, 0x1E) << "the scan code of A";
    // got[2] is the first WM_KEYUP; bits 30 and 31 are both set on a release.
    EXPECT_EQ(got[2].lParam & 0xC0000000, static_cast<LPARAM>(0xC0000000)) << "release bits of a key-up";

    // Alt+F4 comes as a system key, and the default procedure closes the window.
    nulldisplay::pressKey(VK_MENU);
    // Both keys go down while Alt is held, so the log has two WM_SYSKEYDOWN entries, Alt's and
    // then F4's.
    nulldisplay::pressKey(VK_F4);
    got = pumped({WM_SYSKEYDOWN});
    nulldisplay::releaseKey(VK_F4);
    nulldisplay::releaseKey(VK_MENU);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[1].lParam & (1 << 29)) << "Alt held";
    // The window is already gone when the keys are released: the pumping in pumped ran the close.
    EXPECT_FALSE(IsWindow(w));
}

// The US layout decides shifted punctuation; a Ctrl combination gives a control character only for
// some keys, and function keys give none.
TEST_F(InputTest, PunctuationAndControlKeysTranslateByTheUsLayout) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetFocus(w);
    pumped({});
    struct Case {
        UINT vk;
        UINT modifier;     // 0: none
        WPARAM character;  // 0: the key gives none
    };
    const Case cases[] = {
        {VK_OEM_1, 0, ';'},
        {VK_OEM_1, VK_LSHIFT, ':'},
        {VK_OEM_5, 0, '\\'},
        {VK_OEM_5, VK_LSHIFT, '|'},
        {VK_OEM_7, 0, '\''},
        {VK_OEM_7, VK_LSHIFT, '"'},
        {VK_OEM_PLUS, 0, '='},
        {VK_OEM_PLUS, VK_LSHIFT, '+'},
        {VK_OEM_3, VK_LSHIFT, '~'},
        {VK_OEM_4, VK_LCONTROL, 0x1B},
        {VK_OEM_1, VK_LCONTROL, 0},
        {VK_SPACE, 0, ' '},
        {VK_F1, 0, 0},
    };
    for (const Case& c : cases) {
        // The modifier goes down before the key and up after it, so it is held while the key is
        // pressed.
        if (c.modifier) nulldisplay::pressKey(c.modifier);
        nulldisplay::pressKey(c.vk);
        nulldisplay::releaseKey(c.vk);
        if (c.modifier) nulldisplay::releaseKey(c.modifier);
        auto got = pumped({WM_CHAR});
        // A key that gives no character must produce no WM_CHAR at all.
        if (!c.character) {
            EXPECT_TRUE(got.empty()) << "key " << c.vk << " with " << c.modifier;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << "key " << c.vk << " with " << c.modifier;
        EXPECT_EQ(got[0].wParam, c.character) << "key " << c.vk << " with " << c.modifier;
    }
}

TEST_F(InputTest, LeavingATrackedWindowIsReported) {
    HWND w = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"", RECT{0, 0, 100, 100});
    nulldisplay::moveMouse(50, 50);
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, w, 0};
    ASSERT_TRUE(TrackMouseEvent(&track));
    // (60, 60) is still inside w's (0, 0)-(100, 100) rectangle.
    nulldisplay::moveMouse(60, 60);
    EXPECT_TRUE(pumped({WM_MOUSELEAVE}).empty());
    nulldisplay::moveMouse(150, 60);
    auto got = pumped({WM_MOUSELEAVE});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, w);
    nulldisplay::moveMouse(50, 50);
    nulldisplay::moveMouse(150, 50);
    EXPECT_TRUE(pumped({WM_MOUSELEAVE}).empty()) << "tracking ends with the report";
    // The pointer is at (150, 50), outside w, so asking again posts WM_MOUSELEAVE at once.
    ASSERT_TRUE(TrackMouseEvent(&track));
    EXPECT_EQ(pumped({WM_MOUSELEAVE}).size(), 1u) << "asking while outside reports at once";
}

TEST_F(InputTest, WindowsKeepAFramebufferOfTheirClientArea) {
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW, nullptr, u"", RECT{0, 0, 300, 200});
    auto surface = hv::win32::windowSurface(w);
    ASSERT_NE(surface, nullptr);
    SIZE client;
    RECT r;
    GetClientRect(w, &r);
    // The client rectangle always starts at (0, 0), so right and bottom are its size.
    client = SIZE{r.right, r.bottom};
    EXPECT_EQ(surface->width, client.cx);
    EXPECT_EQ(surface->height, client.cy);
    surface->pixels[0] = 0xFF123456;
    MoveWindow(w, 0, 0, 400, 250, TRUE);
    // Growing the window by 100 wide grows the client area and its framebuffer by the same 100,
    // since the frame's size does not change.
    EXPECT_EQ(surface->width, client.cx + 100);
    EXPECT_EQ(surface->pixel(0, 0), 0xFF123456u) << "what was drawn stays where the size allows";
    HWND messageOnly =
        CreateWindowExW(0, kLoggingClass, u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // A message-only window, made with HWND_MESSAGE as parent, gets no framebuffer.
    EXPECT_EQ(hv::win32::windowSurface(messageOnly), nullptr);
    DestroyWindow(messageOnly);
}

}  // namespace
