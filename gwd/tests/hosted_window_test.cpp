// Window<T> over the UI layer's standalone window on the null display: the idle timer the
// window starts, ticks stepped by the test, what reaches the screen through the paint message
// and through layered presentation, and resizing down to nothing and back.
#include "hosted_test_support.h"

namespace HV::GWD::test {
namespace {

// Widgets are painted into the back buffer only on idle ticks. showPaintedRoot gives a 40x30
// client area, so the root and the canvas are 40 wide, and creating the window registers an idle
// timer of priority -10.
TEST_F(HostedWindows, TicksPaintTheBackBufferAndThePaintMessageOnlyCopiesIt) {
    HostedWindow window;
    EventLog log;
    std::uint32_t colour = kBlue;
    auto widget = showPaintedRoot(window, log, colour);
    ASSERT_NE(window.getWindowHandle(), nullptr);
    ASSERT_NE(window.idleTimer(), nullptr);
    EXPECT_EQ(window.idleTimer()->priority, -10);
    EXPECT_EQ(widget->size(), (WidgetSize{40, 30}));
    EXPECT_EQ(window.canvas().getPicture()->width, 40);

    // The first pump delivers the paint message that showing asked for: (0,0) and (39,29) are the
    // two far corners of the 40x30 area.
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(window.paintMessages, 1);
    EXPECT_EQ(window.pixel(0, 0), kBlue);
    EXPECT_EQ(window.pixel(39, 29), kBlue);

    // With the log cleared, any widget paint during the forced paint message would show up; the
    // FALSE passed to InvalidateRect asks for no erase.
    log.clear();
    InvalidateRect(window.getWindowHandle(), nullptr, FALSE);
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(window.paintMessages, 2);
    EXPECT_TRUE(log.empty()) << "the paint message copies the back buffer and paints nothing";

    tickAndPaint();
    EXPECT_EQ(window.paintMessages, 2) << "an idle tick with nothing asked invalidates nothing";
    EXPECT_TRUE(log.empty());

    // The painter captured `colour` by reference, so the next paint uses green. requestUpdate only
    // marks the widget; the screen keeps blue until a tick runs.
    colour = kGreen;
    widget->requestUpdate(0);
    EXPECT_EQ(window.pixel(5, 5), kBlue) << "nothing changes before the tick";
    tickAndPaint();
    EXPECT_EQ(window.paintMessages, 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "root:paint1"), 1);
    EXPECT_EQ(window.pixel(5, 5), kGreen);
    // Destroying drops the idle timer from both the window and the application's list.
    window.destroy();
    EXPECT_EQ(window.idleTimer(), nullptr);
    EXPECT_EQ(app->firstIdleTimer(), nullptr) << "no ticks for a destroyed window";
}

// The back buffer is painted whole once on the way to the screen: at creation, and again at the
// showing only where something changed in between.
TEST_F(HostedWindows, ShowingPaintsOnlyWhatChangedSinceCreation) {
    // Each case uses a fresh window. Creation already paints the root once off-screen, before the
    // window is shown.
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed before showing" : "unchanged");
        HostedWindow window;
        EventLog log;
        std::uint32_t colour = kBlue;
        auto widget = makeWidget("root", &log);
        paintIn(*widget, colour);
        window.setRootWidget(widget, u"root");
        window.create(clientArea(40, 30));
        EXPECT_EQ(std::count(log.begin(), log.end(), "root:paint1"), 1);
        if (changed) {
            colour = kGreen;
            widget->requestUpdate(0);
        }
        // Showing plus one tick brings the total to 1 paint when nothing changed and to 2 after
        // the update, with the corners in the current colour either way.
        window.setVisible(true);
        tickAndPaint();
        EXPECT_EQ(std::count(log.begin(), log.end(), "root:paint1"), changed ? 2 : 1);
        EXPECT_EQ(window.pixel(0, 0), colour);
        EXPECT_EQ(window.pixel(39, 29), colour);
        window.destroy();
    }
}

TEST_F(HostedWindows, ResizingFromNothingRepaintsEverything) {
    HostedWindow window;
    EventLog log;
    std::uint32_t colour = kBlue;
    auto widget = showPaintedRoot(window, log, colour);
    tickAndPaint();

    log.clear();
    // The qualified name calls WindowBase's setSize; at size 0 neither the root nor the buffer is
    // painted.
    window.UIA::WindowBase::setSize(SIZE{0, 0}, true);
    EXPECT_TRUE(log.empty()) << "a window of size 0 paints nothing";
    EXPECT_EQ(widget->size(), (WidgetSize{0, 0}));

    // Green is set before the window grows, so the single paint inside setSize, done before any
    // tick, already draws green into a 60-wide buffer, and the tick shows it up to (59,19).
    colour = kGreen;
    window.UIA::WindowBase::setSize(SIZE{60, 20}, true);
    EXPECT_EQ(std::count(log.begin(), log.end(), "root:paint1"), 1);
    EXPECT_EQ(window.canvas().getPicture()->width, 60);
    tickAndPaint();
    EXPECT_EQ(window.pixel(0, 0), kGreen);
    EXPECT_EQ(window.pixel(59, 19), kGreen);
    window.destroy();
}

// A layered window is presented from the back buffer after each paint, so the pixel at (3,3)
// follows the colour from one tick to the next.
TEST_F(HostedWindows, ALayeredWindowIsPresentedAfterEveryPaint) {
    HostedWindow window;
    auto widget = makeWidget("root");
    std::uint32_t colour = kBlue;
    paintIn(*widget, colour);
    window.setRootWidget(widget, u"root");
    window.create(clientArea(20, 10, UIA::WindowDescriptor::kFrameless | UIA::WindowDescriptor::kLayered));
    ASSERT_TRUE(window.isLayered());
    window.setVisible(true);
    tickAndPaint();
    EXPECT_EQ(window.pixel(3, 3), kBlue);
    colour = kGreen;
    widget->requestUpdate(0);
    tickAndPaint();
    EXPECT_EQ(window.pixel(3, 3), kGreen);
    window.destroy();
}

// The windows are never shown. Giving a widget the focus moves the system focus to its window, and
// the window that loses it clears its own focus widget.
TEST_F(HostedWindows, FocusingAWidgetFocusesItsWindow) {
    HostedWindow first;
    HostedWindow second;
    auto a = makeWidget("a");
    auto b = makeWidget("b");
    a->setFocusable(true);
    b->setFocusable(true);
    first.setRootWidget(a, u"a");
    second.setRootWidget(b, u"b");
    first.create(clientArea(20, 10));
    second.create(clientArea(20, 10));
    first.setFocus(a.get());
    EXPECT_EQ(GetFocus(), first.getWindowHandle());
    EXPECT_EQ(first.getFocusWidget(), a.get());
    second.setFocus(b.get());
    EXPECT_EQ(GetFocus(), second.getWindowHandle());
    EXPECT_EQ(first.getFocusWidget(), nullptr) << "the window losing the focus drops its focus widget";
    EXPECT_EQ(second.getFocusWidget(), b.get());
    first.destroy();
    second.destroy();
}

}  // namespace
}  // namespace HV::GWD::test
