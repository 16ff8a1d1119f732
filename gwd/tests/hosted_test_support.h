// Widget windows and dialogs on the null display: the UI layer started with an application
// whose idle timers the test runs one tick at a time.
#pragma once

#include "gwd_test_support.h"
#include "uia_test_support.h"

#include <gwd/window.h>

#include <uia/monitors.h>
#include <uia/window.h>
#include <uia/window_descriptor.h>

#include <win32/internal/null_display.h>
#include <win32/internal/window_surface.h>

namespace HV::GWD::test {

namespace nulldisplay = hv::win32::nulldisplay;

constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// The widget window of a program, with the events that reached it counted.
class HostedWindow : public Window<UIA::StandaloneWindow> {
public:
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        if (code == UIA::Event::kPaint) ++paintMessages;
        return Window::handleEvent(code, data, extra);
    }
    std::uint32_t pixel(int x, int y) const {
        return hv::win32::windowSurface(getWindowHandle())->pixel(x, y);
    }
    int paintMessages = 0;
};

inline UIA::WindowDescriptor clientArea(int width, int height, std::uint32_t style = 0) {
    UIA::WindowDescriptor d;
    d.flags = UIA::WindowDescriptor::kSizeGiven | UIA::WindowDescriptor::kPositionGiven |
              UIA::WindowDescriptor::kClientSize;
    d.rect = {10, 10, 10 + width, 10 + height};
    d.style = style | UIA::WindowDescriptor::kFrameless;  // no frame: no smallest size either
    return d;
}

// A program's UI layer on the null display with an application; the test steps the idle timers.
class HostedWindows : public ::testing::Test {
protected:
    void SetUp() override {
        nulldisplay::resetForTests();
        ASSERT_TRUE(UIA::initUIA(UIA::kLibraryVersion, UIA::kBuildWord));
        app = new HV::UIA::test::TestApp;
        ASSERT_TRUE(module.setApplication(app));
    }
    void TearDown() override {
        HV::UIA::test::pumpMessages();
        UIA::exitUIA();
        UIA::releaseMonitorTable();
        nulldisplay::resetForTests();
    }
    // One idle tick, then whatever the window was asked to repaint.
    void tickAndPaint() {
        app->runIdleTimers();
        HV::UIA::test::pumpMessages();
    }
    // The root paints itself in `colour` over its whole size.
    static void paintIn(TestWidget& root, const std::uint32_t& colour) {
        root.painter = [&colour](const TestWidget& w, PaintContext& context) {
            context.canvas->fillRect(GP::Rect{0, 0, w.size().width, w.size().height}, colour);
        };
    }
    // Shows `window` with a 40x30 client area and a root widget that logs into `log` and paints in
    // whatever `colour` holds when it paints.
    static boost::shared_ptr<TestWidget> showPaintedRoot(HostedWindow& window, EventLog& log,
                                                         const std::uint32_t& colour) {
        auto widget = makeWidget("root", &log);
        paintIn(*widget, colour);
        window.setRootWidget(widget, u"root");
        window.create(clientArea(40, 30));
        window.setVisible(true);
        return widget;
    }

    HV::UIA::test::TempRoot root;
    HV::UIA::test::Foundation foundation;
    HV::UIA::test::FakeClock clock;
    HV::UIA::test::TestModule module;
    HV::UIA::test::TestApp* app = nullptr;
};

}  // namespace HV::GWD::test
