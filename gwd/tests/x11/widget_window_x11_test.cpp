// A widget window on a private X server, styled by a linked sheet through the style engine:
// buttons clicked with xdotool report their clicks, the hovered one shows its "over" colour,
// and the server's picture of the window is the window's back buffer, pixel for pixel.
#include "hosted_test_support.h"

#include <style/compiled_style_sheet.h>

#include <gwd/bar.h>
#include <gwd/button.h>
#include <gwd/text_panel.h>

#include <hvtest/xvfb_server.h>
#include <win32/internal/display_backend.h>
#include <win32/internal/x11_display.h>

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

// The X window's pixels as 0xRRGGBB, read from a PPM that ImageMagick makes of the server's dump;
// a PNG of it goes beside the other screenshots. Empty, with the tools' output in `out`, when it
// cannot be taken or its size is not the expected one.
std::vector<std::uint32_t> photograph(const XvfbServer& server, unsigned long window, const std::string& name,
                                      int width, int height, std::string& out) {
    // Scratch files of this process only: a test program may run beside another copy of itself.
    const auto scratch = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    const std::string dump = scratch.string() + ".xwd", ppm = scratch.string() + ".ppm";
    const bool taken =
        server.run("xwd -silent -id " + std::to_string(window) + " > " + dump, &out) == 0 &&
        hv::test::runShellCommand("convert xwd:" + dump + " -strip -depth 8 ppm:" + ppm, &out) == 0;
    if (taken)
        hv::test::runShellCommand("convert xwd:" + dump +
                                  " png:" + (XvfbServer::screenshotFolder() / (name + ".png")).string());
    else
        ADD_FAILURE() << out;
    std::filesystem::remove(dump);
    std::ifstream file(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maximum = 0;
    file >> magic >> w >> h >> maximum;
    file.get();  // the one blank after the header
    std::vector<unsigned char> rgb{std::istreambuf_iterator<char>(file), {}};
    std::filesystem::remove(ppm);
    if (magic != "P6" || w != width || h != height || rgb.size() != std::size_t(w) * h * 3) return {};
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return pixels;
}

// The hosted-window fixture with the UI layer drawing on a private Xvfb.
class WidgetWindowOnX11 : public HostedWindows {
protected:
    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        server = std::make_unique<XvfbServer>(640, 480);
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        backend = hv::win32::x11display::open(server->name());
        ASSERT_TRUE(backend) << "no connection to " << server->name();
        hv::win32::setDisplayBackend(backend);
        probe = XOpenDisplay(server->name().c_str());
        ASSERT_NE(probe, nullptr);
        HostedWindows::SetUp();
        // The engine's sheets and drawers over the program's own linked resources. The library
        // starts after the UI layer and ends before it, as in a program: its cached fonts hold
        // faces of the UI layer's font library.
        installStyleEngine();
        ASSERT_TRUE(initialize(kLibraryVersion, kBuildWord));
    }
    void TearDown() override {
        if (!server) return;
        terminate();
        HostedWindows::TearDown();
        hv::win32::setDisplayBackend(nullptr);
        backend.reset();
        if (probe) XCloseDisplay(probe);
        server.reset();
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
        const unsigned long id = hv::win32::x11display::windowOf(*backend, hwnd);
        return id && XGetWindowAttributes(probe, id, &attributes) && attributes.map_state == IsViewable;
    }
    // Moves the pointer to the middle of the widget and clicks the left button there.
    void click(HWND hwnd, const Widget& widget) {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        const GP::Point at = widget.absolutePosition();
        std::string out;
        ASSERT_EQ(server->run("xdotool mousemove --sync " +
                                  std::to_string(origin.x + at.x + widget.size().width / 2) + " " +
                                  std::to_string(origin.y + at.y + widget.size().height / 2) + " click 1",
                              &out),
                  0)
            << out;
    }

    std::unique_ptr<XvfbServer> server;
    std::shared_ptr<hv::win32::DisplayBackend> backend;
    Display* probe = nullptr;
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
    const unsigned long id = hv::win32::x11display::windowOf(*backend, hwnd);
    std::string out;
    int differing = -1;
    for (int attempt = 0; attempt < 20 && differing != 0; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(50ms);
        tickAndPaint();
        XSync(probe, False);
        const std::vector<std::uint32_t> shown =
            photograph(*server, id, "gwd-widget-window", width, height, out);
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
