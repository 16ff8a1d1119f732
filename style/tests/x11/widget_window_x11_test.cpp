// A widget window on a private X server, styled by a linked sheet through the style engine:
// buttons clicked with xdotool report their clicks, the hovered one shows its "over" colour,
// and the server's picture of the window is the window's back buffer, pixel for pixel.
#include "hosted_test_support.h"

#include <style/compiled_style_sheet.h>

#include <gwd/bar.h>
#include <gwd/button.h>
#include <gwd/text_panel.h>

#include <hvtest/x_window_photo.h>
#include <hvtest/xvfb_backend.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace HV::GWD::test {
namespace {

using hv::test::XvfbServer;
using namespace std::chrono_literals;

constexpr std::uint32_t kButton = 0x4060A0;
constexpr std::uint32_t kButtonOver = 0x5080C0;
constexpr std::uint32_t kPanel = 0x203040;

// The X window's pixels as 0xRRGGBB, with a PNG of it beside the other screenshots; empty, with
// the tools' output in `out`, when it cannot be taken or its size is not the expected one.
std::vector<std::uint32_t> photograph(const XvfbServer& server, unsigned long window, const std::string& name,
                                      int width, int height, std::string& out) {
    hv::test::WindowPhoto photo = hv::test::photographWindow(server, window, name, out);
    if (!photo.taken) ADD_FAILURE() << out;
    if (photo.width != width || photo.height != height) return {};
    return std::move(photo.pixels);
}

// The hosted-window fixture with the UI layer drawing on a private Xvfb.
class WidgetWindowOnX11 : public HostedWindows {
protected:
    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xserver = std::make_unique<hv::test::XvfbBackend>(640, 480);
        ASSERT_EQ(xserver->error(), "");
        HostedWindows::SetUp();
        // The engine's sheets and drawers over the program's own linked resources. The library
        // starts after the UI layer and ends before it, as in a program: its cached fonts hold
        // faces of the UI layer's font library.
        installStyleEngine();
        ASSERT_TRUE(initialize(kLibraryVersion, kBuildWord));
    }
    void TearDown() override {
        if (!xserver) return;
        terminate();
        HostedWindows::TearDown();
        xserver.reset();
    }

    // Pumps messages and ticks until `done` holds, for up to 10 s (the machine may be busy).
    bool tickUntil(const std::function<bool()>& done) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < deadline;) {
            tickAndPaint();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool viewable(HWND hwnd) {
        XWindowAttributes attributes{};
        const unsigned long id = xserver->windowOf(hwnd);
        return id && XGetWindowAttributes(xserver->probe(), id, &attributes) &&
               attributes.map_state == IsViewable;
    }
    // Moves the pointer to the middle of the widget and clicks the left button there.
    void click(HWND hwnd, const Widget& widget) {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        const GP::Point at = widget.absolutePosition();
        std::string out;
        ASSERT_EQ(
            xserver->server().run("xdotool mousemove --sync " +
                                      std::to_string(origin.x + at.x + widget.size().width / 2) + " " +
                                      std::to_string(origin.y + at.y + widget.size().height / 2) + " click 1",
                                  &out),
            0)
            << out;
    }

    std::unique_ptr<hv::test::XvfbBackend> xserver;
};

TEST_F(WidgetWindowOnX11, ClickedButtonsReportAndTheScreenShowsTheBackBuffer) {
    ManagerContainer::getStyleSheetManager()->loadStyleSheet("screenstyles.txt");
    auto column = boost::make_shared<Bar>();
    auto title = boost::make_shared<Label>();
    auto row = boost::make_shared<Bar>();
    auto one = boost::make_shared<Button>();
    auto two = boost::make_shared<Button>();
    auto status = boost::make_shared<Label>();
    column->addChild(title, u"title");
    column->addChild(row, u"row");
    row->addChild(one, u"one");
    row->addChild(two, u"two");
    column->addChild(status, u"status");
    for (Label* label : {title.get(), status.get()}) label->autoFit = true;

    HostedWindow window;
    // Destroyed on every way out of the test, the failed ones too.
    const std::unique_ptr<HostedWindow, void (*)(HostedWindow*)> destroyAtEnd(
        &window, [](HostedWindow* w) { w->destroy(); });
    window.setRootWidget(column, u"column");
    column->init(Widget::kTopToBottom, nullptr);
    title->init(u"Widgets on X", nullptr);
    row->init(Widget::kLeftToRight, nullptr).fitCrossSizeToChildren();
    one->init(u"One", nullptr);
    two->init(u"Two", nullptr);
    status->init(u"No clicks yet", nullptr);
    std::vector<std::string> clicks;
    one->connectClicked([&](const Button::tSignalData* data) {
        clicks.push_back("one" + std::string(data->inDoubleClick ? " double" : ""));
        status->setText(u"One was clicked");
    });
    two->connectClicked([&](const Button::tSignalData*) {
        clicks.push_back("two");
        status->setText(u"Two was clicked");
    });

    window.create(clientArea(240, 140));
    window.setVisible(true);
    const HWND hwnd = window.getWindowHandle();
    ASSERT_TRUE(tickUntil([&] { return viewable(hwnd); }));
    ASSERT_TRUE(tickUntil([&] { return one->size().width == 70 && two->absolutePosition().x > 0; }))
        << "the style gives the buttons their size";

    click(hwnd, *one);
    ASSERT_TRUE(tickUntil([&] { return clicks.size() == 1; }));
    click(hwnd, *two);
    ASSERT_TRUE(tickUntil([&] { return clicks.size() == 2; }));
    EXPECT_EQ(clicks, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(status->text, u"Two was clicked");

    // The pointer rests on "Two": its panel is in the hover colour, "One" in the plain one.
    auto backBuffer = [&](const Widget& widget, int x, int y) {
        const GP::Point at = widget.absolutePosition();
        return window.canvas().getPixel(GP::Point{at.x + x, at.y + y}) & 0xFFFFFFu;
    };
    ASSERT_TRUE(tickUntil([&] { return backBuffer(*two, 8, 8) == kButtonOver; }));
    EXPECT_EQ(backBuffer(*one, 8, 8), kButton);
    EXPECT_EQ(backBuffer(*column, 2, 2), kPanel);
    int lit = 0;  // text pixels of the status line
    for (int y = 0; y < status->size().height; ++y)
        for (int x = 0; x < status->size().width; ++x) lit += (backBuffer(*status, x, y) >> 16) > 0x90;
    EXPECT_GT(lit, 20);

    // The server's picture catches up with the last paint; then every pixel agrees.
    const int width = 240, height = 140;
    const unsigned long id = xserver->windowOf(hwnd);
    std::string out;
    int differing = -1;
    for (int attempt = 0; attempt < 20 && differing != 0; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(50ms);
        tickAndPaint();
        XSync(xserver->probe(), False);
        const std::vector<std::uint32_t> shown =
            photograph(xserver->server(), id, "gwd-widget-window", width, height, out);
        differing = -1;
        if (shown.size() != std::size_t(width) * height) continue;
        differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += shown[std::size_t(y) * width + x] !=
                             (window.canvas().getPixel(GP::Point{x, y}) & 0xFFFFFFu);
    }
    EXPECT_EQ(differing, 0) << "-1: no screenshot; " << out;
}

}  // namespace
}  // namespace HV::GWD::test
