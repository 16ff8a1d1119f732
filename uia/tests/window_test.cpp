// Windows on the null display: creation in window and client terms with the work-area clamp,
// a child filling its parent, the close veto, deletion after destruction from inside a handler,
// the title marker, mouse capture and double clicks, size limits, raising on a right click, and
// positions where the work area does not start at the screen's corner.
#include "library_parts.h"
#include "started_layer_fixture.h"
#include "test_window.h"
#include "uia_test_support.h"

#include <uia/events.h>
#include <uia/init.h>
#include <uia/menu.h>
#include <uia/monitors.h>
#include <uia/picture.h>
#include <uia/window.h>
#include <uia/window_impl_win32.h>

#include <win32/internal/null_display.h>
#include <win32/internal/window_surface.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace HV::UIA;
namespace nulldisplay = hv::win32::nulldisplay;

using HV::UIA::test::descriptor;
using HV::UIA::test::TestWindow;

// A child type with no behaviour of its own: enough for create to give it a handle under a parent.
class TestChild : public ChildWindow {};

// Each test uses the fixture's app and module. The screen numbers below (a work area ending at x
// 1920, a screen centre of 960, 540) come from the display the tests start on.
class Windows : public HV::UIA::test::StartedUiLayer {};

constexpr std::uint32_t kSize = WindowDescriptor::kSizeGiven;
constexpr std::uint32_t kPos = WindowDescriptor::kPositionGiven;
constexpr std::uint32_t kClientSize = WindowDescriptor::kClientSize;

TEST_F(Windows, ClientSizeAndFramelessAndWorkAreaClampAtCreation) {
    {
        TestWindow window;
        // kClientSize makes the rect mean the client area, 400 by 100 here. Without
        // kClientPosition, the position applies to the outer window at 100, 120.
        window.create(descriptor(kSize | kClientSize | kPos, {100, 120, 500, 220}));
        ASSERT_NE(window.getWindowHandle(), nullptr);
        EXPECT_EQ(app->getMainWindow(), &window);
        RECT client;
        GetClientRect(window.getWindowHandle(), &client);
        EXPECT_EQ(client.right, 400);
        EXPECT_EQ(client.bottom, 100);
        SIZE size;
        window.getSize(size, true);
        EXPECT_EQ(size.cx, 400);
        EXPECT_EQ(size.cy, 100);
        POINT pos;
        window.getPosition(pos, false);
        EXPECT_EQ(pos.x, 100);
        EXPECT_EQ(pos.y, 120);
        // One creation event, whatever else create sends.
        EXPECT_EQ(window.count(Event::kWindowCreated), 1);
        window.destroy();
    }
    {
        TestWindow window;
        // With kClientPosition as well, the client rect itself lands on the given rectangle, read
        // back through getRect(..., true).
        window.create(
            descriptor(kSize | kClientSize | kPos | WindowDescriptor::kClientPosition, {100, 120, 500, 220}));
        HV::GP::Rect client;
        window.getRect(client, true);
        EXPECT_EQ(client, (HV::GP::Rect{100, 120, 500, 220}));
        window.destroy();
    }
    {
        TestWindow frameless;
        frameless.create(descriptor(kSize | kPos, {5000, -300, 5300, -100}, WindowDescriptor::kFrameless));
        HWND hwnd = frameless.getWindowHandle();
        ASSERT_NE(hwnd, nullptr);
        // A frameless window gets the popup style, so its client area covers the whole window, as
        // the next checks compare.
        EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP);
        RECT window, client;
        GetWindowRect(hwnd, &window);
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, window.right - window.left);
        EXPECT_EQ(client.bottom, window.bottom - window.top);
        // Pulled to the work area's right and top edges.
        EXPECT_EQ(window.left, 1920);
        EXPECT_EQ(window.top, 0);
        frameless.destroy();
    }
}

TEST_F(Windows, ChildFillsParentAndIsNeverClamped) {
    TestWindow parent;
    // The parent's client area is 300 by 200.
    parent.create(descriptor(kSize | kClientSize | kPos, {10, 10, 310, 210}));
    WindowDescriptor d;
    // Only the parent is given, with no size or position, so the child takes the parent's whole
    // client area.
    d.flags = WindowDescriptor::kParentGiven;
    d.parent = &parent;
    TestChild child;
    child.create(d);
    ASSERT_NE(child.getWindowHandle(), nullptr);
    EXPECT_EQ(GetParent(child.getWindowHandle()), parent.getWindowHandle());
    RECT rect;
    GetWindowRect(child.getWindowHandle(), &rect);
    // The child's screen rectangle is compared with the parent's client origin in screen terms.
    POINT origin{0, 0};
    ClientToScreen(parent.getWindowHandle(), &origin);
    EXPECT_EQ(rect.left, origin.x);
    EXPECT_EQ(rect.top, origin.y);
    EXPECT_EQ(rect.right - rect.left, 300);
    EXPECT_EQ(rect.bottom - rect.top, 200);

    TestChild outside;
    d.flags |= kPos | kSize;
    // Far outside the parent. A child keeps its asked offset from the parent's client origin
    // instead of being pulled into any work area.
    d.rect = {-50, 5000, 0, 5010};
    outside.create(d);
    RECT placed;
    GetWindowRect(outside.getWindowHandle(), &placed);
    EXPECT_EQ(placed.left, origin.x - 50);
    EXPECT_EQ(placed.top, origin.y + 5000);
    parent.destroy();  // takes the children along
    // Destroying the parent clears the child object's handle.
    EXPECT_EQ(child.getWindowHandle(), nullptr);
}

TEST_F(Windows, CloseAsksTheApplicationAndTheWindowCanVetoToo) {
    struct Case {
        const char* name;
        bool appVetoes;
        int windowAnswer;  // -1 leaves the close query to the main window
        bool closes;
    };
    const Case cases[] = {
        {"nobody objects", false, -1, true},
        {"application vetoes the quit", true, -1, false},
        {"window vetoes", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's app pointer moves to the new application before the module hands back the
        // old one. The old one is deleted here, so each case starts with fresh handlers and
        // records.
        app = new HV::UIA::test::TestApp;
        delete module.releaseApplication();
        ASSERT_TRUE(module.setApplication(app));
        // The application answers the quit query. Writing false vetoes it.
        app->onEvent = [&](std::uint32_t code, void* data, std::uintptr_t) {
            if (code != Event::kQuitQuery) return false;
            *static_cast<bool*>(data) = !c.appVetoes;
            return true;
        };
        auto* window = new TestWindow;
        bool deleted = false;
        window->deleted = &deleted;
        window->setAutoDelete(true);
        // The window answers the close query only when the case gives 0 or 1. A 0 vetoes it.
        window->onEvent = [&](std::uint32_t code, void* data) {
            if (code != Event::kCloseQuery || c.windowAnswer < 0) return false;
            *static_cast<bool*>(data) = c.windowAnswer != 0;
            return true;
        };
        window->create(descriptor(kSize | kPos, {0, 0, 200, 100}));
        HWND hwnd = window->getWindowHandle();
        // The window is destroyed only when neither answer is false. Auto-delete then deletes the
        // object, and losing the main window starts the application quitting.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(!IsWindow(hwnd), c.closes);
        EXPECT_EQ(deleted, c.closes);
        EXPECT_EQ(app->isQuitting(), c.closes) << "a destroyed main window quits the application";
        if (!c.closes) {
            // A vetoed window is destroyed by hand; auto-delete still deletes the object then.
            DestroyWindow(hwnd);
            EXPECT_TRUE(deleted);
        }
        // The handler captures this iteration's case by reference, so it is dropped before the
        // case goes. Clearing the main window leaves no pointer to the destroyed window.
        app->onEvent = nullptr;
        app->setMainWindow(nullptr);
    }
}

TEST_F(Windows, AutoDeleteFromInsideAHandlerWaitsForTheHandlerToReturn) {
    auto* window = new TestWindow;
    bool deleted = false;
    // Starts true so that, if the handler never ran, the EXPECT_FALSE below fails.
    bool deletedInsideHandler = true;
    window->deleted = &deleted;
    window->setAutoDelete(true);
    window->onEvent = [&](std::uint32_t code, void*) {
        if (code != Event::kCommand) return false;
        // destroy runs inside the window's own message. Deletion has to wait until the handler has
        // returned, because the handler still uses the object.
        window->destroy();
        deletedInsideHandler = deleted;
        window->events.push_back(0);  // the object is still there to be used
        return true;
    };
    window->create(descriptor(kSize | kPos, {0, 0, 200, 100}));
    HWND hwnd = window->getWindowHandle();
    // WM_COMMAND reaches the window's handler as Event::kCommand.
    SendMessageW(hwnd, WM_COMMAND, 7, 0);
    EXPECT_FALSE(deletedInsideHandler);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
}

// The application destroys the main window while it is asked whether the window may close,
// outside any message of the window: the objects go once the question is answered.
TEST_F(Windows, AutoDeleteFromInsideAnApplicationCall) {
    auto* window = new TestWindow;
    bool deleted = false;
    bool deletedInsideCall = true;
    window->deleted = &deleted;
    window->setAutoDelete(true);
    window->create(descriptor(kSize | kPos, {0, 0, 200, 100}));
    HWND hwnd = window->getWindowHandle();
    app->onEvent = [&](std::uint32_t code, void* data, std::uintptr_t) {
        if (code != Event::kQuitQuery) return false;
        // The window is destroyed while the application is still answering, not while handling one
        // of the window's messages.
        DestroyWindow(hwnd);
        deletedInsideCall = deleted;
        *static_cast<bool*>(data) = false;
        return true;
    };
    bool mayClose = true;
    // processEvent is called directly, outside any Win32 message. It answers handled, carries the
    // application's veto back, and only then lets the object go.
    EXPECT_TRUE(window->processEvent(Event::kCloseQuery, &mayClose, 0));
    EXPECT_FALSE(mayClose);
    EXPECT_FALSE(deletedInsideCall);
    EXPECT_TRUE(deleted);
    app->onEvent = nullptr;
}

TEST_F(Windows, LayeredPresentationPremultipliesAndOnlyForLayeredWindows) {
    Picture picture;
    ASSERT_TRUE(picture.resize(2, 2, false));
    picture.pixels[0] = 0x80FF8040;  // half transparent
    picture.pixels[1] = 0xFF102030;
    picture.pixels[2] = 0x00FFFFFF;
    picture.pixels[3] = 0x40000000;
    TestWindow plain;
    plain.create(descriptor(kSize | kPos, {0, 0, 2, 2}, WindowDescriptor::kFrameless));
    // presentLayered refuses a window created without kLayered.
    EXPECT_FALSE(plain.presentLayered(picture));
    TestWindow layered;
    layered.create(
        descriptor(kSize | kPos, {0, 0, 2, 2}, WindowDescriptor::kFrameless | WindowDescriptor::kLayered));
    EXPECT_TRUE(layered.isLayered());
    EXPECT_TRUE(layered.isTransparent());
    EXPECT_TRUE(GetWindowLongW(layered.getWindowHandle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(layered.presentLayered(picture));
    auto surface = hv::win32::windowSurface(layered.getWindowHandle());
    ASSERT_NE(surface, nullptr);
    // Alpha 0x80 is 128. So 0xFF becomes 0x80, 0x80 becomes 0x40 (16384 / 255 rounds down to 64),
    // and 0x40 becomes 0x20.
    EXPECT_EQ(surface->pixel(0, 0), 0x80804020u);  // each colour * 128 / 255
    EXPECT_EQ(surface->pixel(1, 0), 0xFF102030u);
    // A fully transparent pixel loses its colour; an opaque one keeps it.
    EXPECT_EQ(surface->pixel(0, 1), 0x00000000u);
    EXPECT_EQ(surface->pixel(1, 1), 0x40000000u);
    plain.destroy();
    layered.destroy();
}

TEST_F(Windows, TitleMarkerFollowsTheModifiedFlag) {
    TestWindow window;
    WindowDescriptor d = descriptor(kSize | kPos, {0, 0, 200, 100});
    d.setTitle(u"Panel");
    window.create(d);
    // The Win32 implementation is reached through a cast to use its title methods directly.
    auto* impl = static_cast<DETAIL::WindowImplBaseWin32*>(window.implementation());
    auto text = [&] {
        char16_t buffer[64] = {};
        GetWindowTextW(window.getWindowHandle(), buffer, 64);
        return std::u16string(buffer);
    };
    EXPECT_EQ(text(), u"Panel");
    // The marker is an appended '*'. It stays when the title changes and goes only with the flag.
    impl->setTitleModified(true);
    EXPECT_EQ(text(), u"Panel*");
    impl->setTitle(u"A");
    EXPECT_EQ(text(), u"A*");
    impl->setTitleModified(false);
    EXPECT_EQ(text(), u"A");
    window.destroy();
}

TEST_F(Windows, MouseCaptureDoubleClickAndRaiseOnRightClick) {
    TestWindow back, front;
    std::vector<MouseEventData> buttons;
    back.onEvent = [&](std::uint32_t code, void* data) {
        if (code == Event::kMouseButton) buttons.push_back(*static_cast<MouseEventData*>(data));
        return false;
    };
    back.create(descriptor(kSize | kPos, {100, 100, 500, 400}));
    front.create(descriptor(kSize | kPos, {600, 100, 900, 400}));
    back.setVisible(true);
    front.setVisible(true);
    HWND hwnd = back.getWindowHandle();
    auto* impl = static_cast<DETAIL::WindowImplBaseWin32*>(back.implementation());

    // A button press captures the mouse, in the layer's own state and in Win32.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    EXPECT_TRUE(impl->isMouseCaptured());
    EXPECT_EQ(GetCapture(), hwnd);
    // The first move counts as entering the window. With the button held, it is also a drag, even
    // at a negative x outside the client area.
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-5, 30));
    EXPECT_EQ(back.count(Event::kMouseEnter), 1);
    EXPECT_EQ(back.count(Event::kMouseDrag), 1);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(12, 22));
    EXPECT_FALSE(impl->isMouseCaptured());
    EXPECT_EQ(GetCapture(), nullptr);
    // A double click captures the mouse again, like a press.
    SendMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(12, 22));
    EXPECT_TRUE(impl->isMouseCaptured());
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(12, 22));
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    // Only the move without a button held counts as a plain move.
    EXPECT_EQ(back.count(Event::kMouseMove), 1);
    // Down, up, double click and up give four button events. The first three carry actions 1, 2
    // and 3 in that order.
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].action, 1);
    EXPECT_EQ(buttons[1].action, 2);
    EXPECT_EQ(buttons[2].action, 3);
    EXPECT_EQ(buttons[2].x, 12);
    EXPECT_EQ(buttons[0].button, 1);

    // The window under the other one comes up before its right-button event is sent.
    SetWindowPos(front.getWindowHandle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // front now lies above back, so back has a window before it in the Z order.
    ASSERT_NE(GetWindow(hwnd, GW_HWNDPREV), nullptr);
    bool topWhenSent = false;
    back.onEvent = [&](std::uint32_t code, void* data) {
        if (code == Event::kMouseButton && static_cast<MouseEventData*>(data)->button == 2)
            topWhenSent = GetWindow(hwnd, GW_HWNDPREV) == nullptr;
        return false;
    };
    SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    EXPECT_TRUE(topWhenSent);
    SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
    back.destroy();
    front.destroy();
}

TEST_F(Windows, SizeLimitsKeepTheClientAreaWithinThem) {
    TestWindow window;
    window.onEvent = [](std::uint32_t code, void* data) {
        if (code != Event::kSizeLimits) return false;
        auto* q = static_cast<MinMaxSizeQuery*>(data);
        *q = MinMaxSizeQuery{3, 300, 200, 800, 600};
        return true;
    };
    window.create(descriptor(kSize | kPos | kClientSize, {0, 0, 400, 300}));
    struct Case {
        SIZE asked;
        SIZE got;
    };
    // Too small, too large, and already within the limits.
    const Case cases[] = {{{100, 50}, {300, 200}}, {{2000, 2000}, {800, 600}}, {{500, 400}, {500, 400}}};
    for (const Case& c : cases) {
        window.setSize(c.asked, true);
        SIZE client;
        window.getSize(client, true);
        EXPECT_EQ(client.cx, c.got.cx) << c.asked.cx;
        EXPECT_EQ(client.cy, c.got.cy) << c.asked.cy;
    }
    window.destroy();
}

TEST_F(Windows, ShowingAHiddenWindowAnnouncesItEachTime) {
    TestWindow window;
    window.create(descriptor(kSize | kPos, {0, 0, 200, 100}));
    window.setVisible(true);
    window.setVisible(true);
    window.setVisible(false);
    window.setVisible(true);
    // Asking again while already visible does not announce. Only the two shows from hidden count.
    EXPECT_EQ(window.count(Event::kAboutToShow), 2);
    window.destroy();
}

// A taskbar along the top: the work area starts at (0, 40) and positions are reported from there.
TEST_F(Windows, PositionsRoundTripWithAWorkAreaAwayFromTheCorner) {
    // The first monitor's work area starts 40 pixels down. The second's ends 40 pixels above its
    // screen bottom.
    nulldisplay::setMonitors(
        {hv::win32::DisplayMonitor{RECT{0, 0, 1920, 1080}, RECT{0, 40, 1920, 1080}},
         hv::win32::DisplayMonitor{RECT{1920, 0, 3840, 1080}, RECT{1920, 0, 3840, 1040}}});
    buildMonitorTable();
    TestWindow window;
    // The position is in work-area terms, so y 300 puts the screen top at 300 + 40 = 340, as
    // checked below.
    window.create(descriptor(kSize | kPos, {200, 300, 600, 500}));
    POINT pos;
    window.getPosition(pos, false);
    EXPECT_EQ(pos.x, 200);
    EXPECT_EQ(pos.y, 300) << "created where getPosition says it is";
    RECT screen;
    GetWindowRect(window.getWindowHandle(), &screen);
    EXPECT_EQ(screen.top, 340);

    struct Case {
        POINT asked;
        POINT got;
    };
    const Case cases[] = {
        {{250, 350}, {250, 350}},
        {{250, 1039}, {250, 1036}},  // 4 pixels inside the work area's bottom (1080 on the screen)
        {{1918, 100}, {1916, 100}},  // 2 left of the right edge of the first monitor's work area
        // Second monitor: its work area ends at 1040 on the screen, 1000 in workspace terms.
        {{3838, 1000}, {3836, 996}},
        {{2000, 960}, {2000, 960}},
    };
    for (const Case& c : cases) {
        window.implementation()->setPosition(c.asked, false);
        window.getPosition(pos, false);
        EXPECT_EQ(pos.x, c.got.x) << c.asked.x << "," << c.asked.y;
        EXPECT_EQ(pos.y, c.got.y) << c.asked.x << "," << c.asked.y;
        // Setting the position just read back must leave it where it is, so the 40-pixel work-area
        // offset and the clamp do not move it on each trip.
        window.implementation()->setPosition(pos, false);
        POINT again;
        window.getPosition(again, false);
        EXPECT_EQ(again.x, pos.x) << "no drift";
        EXPECT_EQ(again.y, pos.y) << "no drift";
    }
    Placement placement;
    // A placement written back unchanged must keep position and client size.
    window.implementation()->getPlacement(placement);
    window.implementation()->setPlacement(placement);
    Placement after;
    window.implementation()->getPlacement(after);
    EXPECT_EQ(after.x, placement.x);
    EXPECT_EQ(after.y, placement.y);
    EXPECT_EQ(after.clientWidth, placement.clientWidth);
    EXPECT_EQ(after.clientHeight, placement.clientHeight);
    window.destroy();
}

TEST_F(Windows, MinimisedWindowTakesItsRestoredSize) {
    TestWindow window;
    window.create(descriptor(kSize | kPos | kClientSize, {100, 100, 400, 300}));
    window.setVisible(true);
    window.implementation()->minimize();
    ASSERT_TRUE(window.implementation()->isMinimized());
    // Cleared so the count covers only the size change made while minimised.
    window.events.clear();
    // A size set while minimised sends one size change and becomes the size the window restores
    // to.
    window.implementation()->setSize(SIZE{500, 350}, true);
    EXPECT_EQ(window.count(Event::kSizeChanged), 1);
    window.implementation()->restore();
    SIZE client;
    window.getSize(client, true);
    EXPECT_EQ(client.cx, 500);
    EXPECT_EQ(client.cy, 350);
    window.destroy();
}

TEST_F(Windows, EndlessDragRecentresAHiddenPointerAndAddsTheDistance) {
    TestWindow window;
    std::vector<MouseEventData> drags;
    window.onEvent = [&](std::uint32_t code, void* data) {
        if (code == Event::kMouseDrag) drags.push_back(*static_cast<MouseEventData*>(data));
        return false;
    };
    window.create(descriptor(kSize | kPos, {0, 0, 400, 300}));
    window.setVisible(true);
    HWND hwnd = window.getWindowHandle();
    // The press starts a drag. The hidden cursor below is what makes the drag endless.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SetCursor(nullptr);
    SetCursorPos(0, 500);  // at the screen's left edge
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 7));
    POINT cursor;
    GetCursorPos(&cursor);
    // The hidden pointer at the screen's left edge is moved back to the screen centre. The jump of
    // 960 across and 40 down is kept as an offset added to the client coordinates.
    EXPECT_EQ(cursor.x, 960);
    EXPECT_EQ(cursor.y, 540);
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 7));  // away from the edges now
    ASSERT_EQ(drags.size(), 2u);
    for (const MouseEventData& drag : drags) {
        // Both moves report (5, 7) minus the offset, -955 and -33, the first move included.
        EXPECT_EQ(drag.x, 5 - 960) << "runs past the screen's edge";
        EXPECT_EQ(drag.y, 7 - 40);
    }
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 7));
    // Releasing the button ends the drag and clears the offset.
    EXPECT_EQ(static_cast<DETAIL::WindowImplWin32*>(window.implementation())->pointerOffset().x, 0);
    window.destroy();
}

TEST_F(Windows, MenuBarKeepsTheClientSizeAndAReplacedMenuIsDestroyed) {
    TestWindow window;
    window.create(descriptor(kSize | kPos | kClientSize, {50, 50, 450, 150}));
    SIZE before, outerBefore;
    window.getSize(before, true);
    window.getSize(outerBefore, false);
    HMenuBar first, second;
    ASSERT_TRUE(first.create());
    ASSERT_TRUE(second.create());
    first.insertItem(-1, u"File", 100, 0, 0);
    second.insertItem(-1, u"Edit", 101, 0, 0);
    // Adding a menu bar keeps the client size, so the outer window grows by the bar's height.
    window.implementation()->setMenu(first);
    SIZE after, outerAfter;
    window.getSize(after, true);
    window.getSize(outerAfter, false);
    EXPECT_EQ(after.cx, before.cx);
    EXPECT_EQ(after.cy, before.cy);
    EXPECT_GT(outerAfter.cy, outerBefore.cy) << "the window grew by the menu bar";
    window.implementation()->setMenu(second);
    // The first menu is destroyed when the second replaces it.
    EXPECT_FALSE(IsMenu(first.handle()));
    EXPECT_EQ(GetMenu(window.getWindowHandle()), second.handle());
    window.destroy();
}

TEST_F(Windows, ZoomItemIsEnabledOnlyForANormalWindowUnlessSomeoneAnswers) {
    TestWindow window;
    // kZoomMenuItem puts the zoom command into the window's system menu.
    window.create(descriptor(kSize | kPos, {0, 0, 300, 200}, WindowDescriptor::kZoomMenuItem));
    window.setVisible(true);
    HWND hwnd = window.getWindowHandle();
    HMENU system = GetSystemMenu(hwnd, FALSE);
    ASSERT_NE(system, nullptr);
    EXPECT_NE(GetMenuState(system, Command::kZoomWindow, MF_BYCOMMAND), static_cast<UINT>(-1));
    HPopupMenu popup;
    ASSERT_TRUE(popup.create());
    popup.insertItem(-1, u"&Zoom Window", Command::kZoomWindow, 0, 0);
    auto grayed = [&] {
        return (GetMenuState(popup.handle(), Command::kZoomWindow, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    // Before a popup opens, the window sets the zoom item's state: enabled for a normal window.
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.handle()), 0);
    EXPECT_FALSE(grayed());
    window.implementation()->maximize();
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.handle()), 0);
    // A maximised window grays the item.
    EXPECT_TRUE(grayed());
    window.implementation()->restore();
    window.implementation()->minimize();
    // The application claims the menu-item query without changing anything. The item keeps the
    // enabled state set next, even though the window is minimised.
    app->onEvent = [](std::uint32_t code, void*, std::uintptr_t) { return code == Event::kMenuItemQuery; };
    popup.setItemEnabled(Command::kZoomWindow, true);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.handle()), 0);
    EXPECT_FALSE(grayed()) << "the application answered for it";
    app->onEvent = nullptr;
    DestroyMenu(popup.handle());
    window.destroy();
}

TEST_F(Windows, PlacementKeepsWhatIsLeftOutAndRanksTopmostWindows) {
    TestWindow window;
    window.create(descriptor(kSize | kPos | kClientSize, {100, 80, 500, 380}));
    window.setVisible(true);
    DETAIL::WindowImpl* impl = window.implementation();
    Placement p;
    impl->getPlacement(p);
    // A visible normal window reports show state 1, level 0 and rank 0. Its position and client
    // size come back as created.
    EXPECT_EQ(p.showState, 1);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 80);
    EXPECT_EQ(p.clientWidth, 400);
    EXPECT_EQ(p.clientHeight, 300);
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(p.rank, 0);

    // The fields given as -10000 or 0 leave the window's x and client width as they were, as the
    // checks below show.
    Placement keep{1, -10000, -10000, 0, 0, -10000, -10000, 0, 0};
    impl->setPlacement(keep);
    Placement after;
    impl->getPlacement(after);
    EXPECT_EQ(after.x, 100);
    EXPECT_EQ(after.clientWidth, 400);

    // Show state 2 minimises the window. The given 30, 40 and 200 by 100 become the place it
    // restores to.
    Placement minimised{2, 30, 40, 200, 100, -10000, -10000, 0, 0};
    impl->setPlacement(minimised);
    EXPECT_TRUE(impl->isMinimized());
    impl->restore();
    impl->getPlacement(after);
    EXPECT_EQ(after.x, 30);
    EXPECT_EQ(after.y, 40);
    EXPECT_EQ(after.clientWidth, 200);
    EXPECT_EQ(after.clientHeight, 100);

    // A maximised window reports its maximised place, negative coordinates as 0.
    impl->maximize();
    HV::GP::Rect rect;
    window.getRect(rect, false);
    EXPECT_EQ(rect.x0, 0);
    EXPECT_EQ(rect.y0, 0);
    impl->restore();

    // Three topmost windows: the lowest has two of its level directly above it.
    TestWindow a, b;
    a.create(descriptor(kSize | kPos, {0, 0, 100, 100}));
    b.create(descriptor(kSize | kPos, {0, 0, 100, 100}));
    // Made topmost in turn, so window, the first, ends lowest of the three.
    for (HWND hwnd : {window.getWindowHandle(), a.getWindowHandle(), b.getWindowHandle()})
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    impl->getPlacement(after);
    EXPECT_EQ(after.level, 4);
    EXPECT_EQ(after.rank, 2);
    a.destroy();
    b.destroy();
    window.destroy();
}

TEST_F(Windows, ZoomTakesTheAskedClientSize) {
    TestWindow window;
    window.create(descriptor(kSize | kPos | kClientSize, {100, 100, 400, 300}));
    DETAIL::WindowImpl* impl = window.implementation();
    // With no handler answering the zoom size, the window counts as zoomed, and zoom leaves the
    // client width at 300.
    EXPECT_TRUE(impl->isZoomed()) << "nobody answers the zoom size";
    impl->zoom();
    SIZE client;
    window.getSize(client, true);
    EXPECT_EQ(client.cx, 300);
    window.onEvent = [](std::uint32_t code, void* data) {
        if (code != Event::kZoomSize) return false;
        *static_cast<SIZE*>(data) = SIZE{640, 480};
        return true;
    };
    // Once the handler answers 640 by 480, the current 300 by 200 is no longer the zoomed size.
    EXPECT_FALSE(impl->isZoomed());
    // The system command applies the answered client size, after which the window is zoomed again.
    SendMessageW(window.getWindowHandle(), WM_SYSCOMMAND, Command::kZoomWindow, 0);
    window.getSize(client, true);
    EXPECT_EQ(client.cx, 640);
    EXPECT_EQ(client.cy, 480);
    EXPECT_TRUE(impl->isZoomed());
    window.destroy();
}

TEST_F(Windows, WithoutAWin32WindowEverythingAnswersEmpty) {
    TestWindow window;
    HV::GP::Rect rect{1, 2, 3, 4};
    // Without create there is no Win32 window: the rect is cleared to empty, the position reads
    // -1, and the window is not visible.
    window.getRect(rect, false);
    EXPECT_EQ(rect, HV::GP::Rect{});
    POINT pos;
    window.getPosition(pos, true);
    EXPECT_EQ(pos.x, -1);
    EXPECT_FALSE(window.isVisible());
    Picture picture;
    EXPECT_FALSE(window.presentLayered(picture));
}

// The layer loads the arrow once at start-up; a window that drops its own cursor shows it.
TEST_F(Windows, AResetCursorIsTheArrowLoadedAtStart) {
    const HCURSOR arrow = standardCursor();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow, LoadCursorW(nullptr, IDC_ARROW));
    TestWindow window;
    window.create(descriptor(kSize | kPos, {0, 0, 200, 100}));
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // setCursor shows the given cursor at once; resetCursor goes back to the arrow loaded at
    // start.
    window.setCursor(hand);
    EXPECT_EQ(GetCursor(), hand);
    window.resetCursor();
    EXPECT_EQ(GetCursor(), arrow);
    // A second start keeps the arrow; exit forgets only that the part started.
    EXPECT_TRUE(initCursors());
    EXPECT_EQ(standardCursor(), arrow);
    // After exit, starting again gives the same arrow handle.
    exitCursors();
    EXPECT_TRUE(initCursors());
    EXPECT_EQ(standardCursor(), arrow);
    window.destroy();
}

// Erasing fills what the device context may touch with the window's background colour, and is
// answered as done also for a window without one (the default procedure never erases).
TEST_F(Windows, ErasingTheBackgroundUsesTheWindowsColourAndAlwaysAnswersDone) {
    TestWindow plain;
    plain.create(descriptor(kSize | kPos, {0, 0, 20, 10}, WindowDescriptor::kFrameless));
    WindowDescriptor withColour = descriptor(kSize | kPos | WindowDescriptor::kColourGiven, {0, 0, 20, 10},
                                             WindowDescriptor::kFrameless);
    withColour.colour = 0x00336699;  // COLORREF: red 0x99, green 0x66, blue 0x33
    TestWindow coloured;
    coloured.create(withColour);
    for (TestWindow* window : {&plain, &coloured}) {
        HWND hwnd = window->getWindowHandle();
        auto surface = hv::win32::windowSurface(hwnd);
        ASSERT_NE(surface, nullptr);
        const std::uint32_t before = surface->pixel(5, 5);
        HDC dc = GetDC(hwnd);
        // Both windows answer 1 (erased), the one without a colour too; its pixel stays as it was.
        EXPECT_EQ(SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
        ReleaseDC(hwnd, dc);
        if (window == &coloured) {
            // The surface holds opaque alpha, then red, green and blue. So the COLORREF's 0x99,
            // 0x66 and 0x33 read back as 0xFF996633, and opposite corners show the whole 20 by 10
            // area was filled.
            EXPECT_EQ(surface->pixel(0, 0), 0xFF996633u);
            EXPECT_EQ(surface->pixel(19, 9), 0xFF996633u);
        } else {
            EXPECT_EQ(surface->pixel(5, 5), before);
        }
    }
    plain.destroy();
    coloured.destroy();
}

// A display change before the monitor list was ever built goes to the default procedure without
// an event; once it exists, the list is rebuilt and the application hears of it.
TEST_F(Windows, ADisplayChangeRebuildsTheMonitorListOnlyOnceItExists) {
    int changes = 0;
    app->onEvent = [&changes](std::uint32_t code, void*, std::uintptr_t) {
        changes += code == Event::kDisplayChanged ? 1 : 0;
        return false;
    };
    TestWindow window;
    window.create(descriptor(kSize | kPos, {0, 0, 200, 100}));
    HWND hwnd = window.getWindowHandle();
    // Releasing the list makes the next display change arrive before any list exists.
    releaseMonitorTable();
    const LPARAM resolution = MAKELPARAM(2560, 1024);
    // With no list, the message gets exactly the default procedure's answer.
    EXPECT_EQ(SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, resolution),
              DefWindowProcW(hwnd, WM_DISPLAYCHANGE, 32, resolution));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(isMonitorTableBuilt());

    // Builds the list under the old monitors so the rebuild below has something to replace.
    ASSERT_TRUE(ensureMonitorTable());
    const std::size_t before = DETAIL::monitorTable().size();
    nulldisplay::setMonitors(
        {{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}, {{1280, 0, 2560, 1024}, {1280, 0, 2560, 1024}}});
    changes = 0;  // the display announced the new monitors to every window itself
    // Once the list exists, the window answers 1, rebuilds the list from the two new monitors and
    // tells the application once.
    EXPECT_EQ(SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, resolution), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(DETAIL::monitorTable().size(), 2u) << "was " << before;
    app->onEvent = nullptr;
    window.destroy();
}

}  // namespace
