// The X11 display's tests: a private Xvfb per test with our display connected to it, a probe
// connection of the test's own to look at what the server holds, and the things a test plays
// the user or the desktop with (xdotool, screenshots, a tiny tray manager).
#pragma once

#include "window_test_support.h"

#include <hvtest/xvfb_server.h>
#include <win32/internal/resources.h>
#include <win32/internal/window_surface.h>
#include <win32/internal/x11_display.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace hv::win32::test {

using hv::test::XvfbServer;
using namespace std::chrono_literals;

using namespace std::chrono_literals;

class X11DisplayTest : public hv::win32::test::WindowTest {
protected:
    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        WindowTest::SetUp();
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << "Xvfb did not start";
        backend_ = hv::win32::x11display::open(server_->name());
        ASSERT_TRUE(backend_) << "no connection to " << server_->name();
        hv::win32::setDisplayBackend(backend_);
        probe_ = XOpenDisplay(server_->name().c_str());
        ASSERT_NE(probe_, nullptr);
    }

    void TearDown() override {
        if (!server_) return;
        WindowTest::TearDown();
        hv::win32::setDisplayBackend(nullptr);
        backend_.reset();
        if (probe_) XCloseDisplay(probe_);
        server_.reset();
    }

    // The X window of the client area, and the top-level X window around it (the same one unless
    // we draw a frame or a menu bar around the client area).
    Window xwindow(HWND hwnd) { return hv::win32::x11display::windowOf(*backend_, hwnd); }
    Window topWindow(HWND hwnd) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        const Window id = xwindow(hwnd);
        if (!id || !XQueryTree(probe_, id, &root, &parent, &children, &count)) return id;
        if (children) XFree(children);
        return parent == root ? id : parent;
    }

    // Pumps this thread's messages until the log holds one of `kinds` for the window, for up to 5 s.
    std::vector<hv::win32::test::LoggedMessage> awaitMessages(HWND hwnd, const std::vector<UINT>& kinds,
                                                              std::size_t count = 1) {
        std::vector<hv::win32::test::LoggedMessage> found;
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < deadline;) {
            hv::win32::test::pumpMessages();
            found.clear();
            for (auto& e : hv::win32::test::MessageLog::instance().entries()) {
                if (e.hwnd == hwnd && std::find(kinds.begin(), kinds.end(), e.message) != kinds.end())
                    found.push_back(e);
            }
            if (found.size() >= count) break;
            std::this_thread::sleep_for(10ms);
        }
        return found;
    }

    // The window as the server shows it: kept as a PNG under the screenshots folder, answered as
    // 0xRRGGBB pixels read back from that PNG.
    std::vector<std::uint32_t> screenshot(HWND hwnd, const std::string& name, int width, int height) {
        return screenshotOf(xwindow(hwnd), name, width, height);
    }
    std::vector<std::uint32_t> screenshotOf(Window id, const std::string& name, int width, int height) {
        XSync(probe_, False);
        const auto png = XvfbServer::screenshotFolder() / (name + ".png");
        const auto rgb = std::filesystem::path(png).replace_extension(".rgb");
        std::string out;
        EXPECT_EQ(server_->run(
                      "xwd -silent -id " + std::to_string(id) + " | convert xwd:- png:" + png.string(), &out),
                  0)
            << out;
        EXPECT_EQ(
            hv::test::runShellCommand("convert " + png.string() + " -depth 8 rgb:" + rgb.string(), &out), 0)
            << out;
        std::ifstream file(rgb, std::ios::binary);
        std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
        std::filesystem::remove(rgb);
        std::vector<std::uint32_t> pixels;
        if (bytes.size() != static_cast<std::size_t>(width) * height * 3) return pixels;
        for (std::size_t i = 0; i < bytes.size(); i += 3)
            pixels.push_back(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
        return pixels;
    }

    // The window's whole X window as the server shows it (kept as a PNG like screenshot's), with
    // where its client area lies in it and where it lies on the screen.
    struct Shot {
        std::vector<std::uint32_t> pixels;  // 0xRRGGBB
        int width = 0, height = 0;
        POINT client{};  // the client area's corner in the shot
        POINT at{};      // the shot's corner on the screen
        std::uint32_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    };
    Shot shoot(HWND hwnd, const std::string& name) {
        Shot shot;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(probe_, topWindow(hwnd), &attributes)) return shot;
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.pixels = screenshotOf(topWindow(hwnd), name, shot.width, shot.height);
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(probe_, topWindow(hwnd), DefaultRootWindow(probe_), 0, 0, &x, &y, &child);
        shot.at = POINT{x, y};
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        shot.client = POINT{origin.x - x, origin.y - y};
        return shot;
    }
    // How many client pixels of the shot differ from the window's back buffer.
    static int clientDifferences(HWND hwnd, const Shot& shot) {
        auto surface = hv::win32::windowSurface(hwnd);
        if (shot.pixels.size() != static_cast<std::size_t>(shot.width) * shot.height) return -1;
        int differing = 0;
        for (int y = 0; y < surface->height; ++y) {
            for (int x = 0; x < surface->width; ++x)
                differing +=
                    shot.pixel(shot.client.x + x, shot.client.y + y) != (surface->pixel(x, y) & 0xFFFFFF);
        }
        return differing;
    }

    // Waits until the server has the window mapped (our event thread and the server run apart).
    bool awaitMapped(HWND hwnd) {
        for (int i = 0; i < 500; ++i) {
            XWindowAttributes attributes{};
            if (Window id = xwindow(hwnd);
                id && XGetWindowAttributes(probe_, id, &attributes) && attributes.map_state == IsViewable)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::unique_ptr<XvfbServer> server_;
    std::shared_ptr<hv::win32::DisplayBackend> backend_;
    Display* probe_ = nullptr;
};

// The top-left pixel of a window as the server has it (0xRRGGBB), or ~0 when it cannot be read.
inline std::uint32_t pixelOf(Display* display, Window id, int x, int y) {
    XImage* image = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0u;
    const std::uint32_t pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// The pixel once it has the colour (the server and our event thread run apart), or its colour
// after 5 s.
inline std::uint32_t awaitPixel(Display* display, Window id, int x, int y, std::uint32_t colour) {
    std::uint32_t pixel = pixelOf(display, id, x, y);
    for (int i = 0; i < 500 && pixel != colour; ++i) {
        std::this_thread::sleep_for(10ms);
        pixel = pixelOf(display, id, x, y);
    }
    return pixel;
}

// A mapped override-redirect window of ours (a popup menu, the first opened for 0, its submenu
// for 1), found by another thread while the menu loop runs once its border is drawn; 0 when
// none came within 5 s.
inline Window awaitPopup(Display* display, XWindowAttributes* attributes, unsigned level = 0) {
    constexpr std::uint32_t kPopupBorder = 0x8A8A8A;
    for (int i = 0; i < 500; ++i) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned c = 0, seen = 0; c < count && !found; ++c) {
                if (XGetWindowAttributes(display, children[c], attributes) && attributes->override_redirect &&
                    attributes->map_state == IsViewable && seen++ == level &&
                    pixelOf(display, children[c], 0, 0) == kPopupBorder)
                    found = children[c];
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// A viewable top-level window with this title, found by another thread; 0 after 5 s.
inline Window awaitTitled(Display* display, const std::string& title, XWindowAttributes* attributes) {
    for (int i = 0; i < 500; ++i) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned c = 0; c < count && !found; ++c) {
                char* name = nullptr;
                if (XFetchName(display, children[c], &name) && name) {
                    if (title == name && XGetWindowAttributes(display, children[c], attributes) &&
                        attributes->map_state == IsViewable)
                        found = children[c];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// The least a window manager does, on a connection of its own: it maps and places the windows it
// is asked to, turns a window into an icon when asked (WM_CHANGE_STATE) and keeps WM_STATE. The
// test plays its buttons with iconify and restore.
class TestWindowManager {
public:
    explicit TestWindowManager(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
        if (!display_) return;
        const Window root = DefaultRootWindow(display_);
        wmState_ = XInternAtom(display_, "WM_STATE", False);
        changeState_ = XInternAtom(display_, "WM_CHANGE_STATE", False);
        XSelectInput(display_, root, SubstructureRedirectMask | SubstructureNotifyMask);
        check_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW,
                        32, PropModeReplace, reinterpret_cast<unsigned char*>(&check_), 1);
        XSync(display_, False);
        loop_ = std::thread([this] { run(); });
    }
    ~TestWindowManager() {
        if (!display_) return;
        stop_ = true;
        loop_.join();
        XCloseDisplay(display_);
    }
    void iconify(Window id) {
        std::lock_guard guard(lock_);
        iconifyLocked(id);
    }
    void restore(Window id) {
        std::lock_guard guard(lock_);
        XMapWindow(display_, id);
        setStateLocked(id, NormalState);
    }
    // The next window mapped is made an icon at once, in the same server grab: a client reads the
    // icon as it hears of the window being shown.
    void iconifyOnMap() {
        std::lock_guard guard(lock_);
        iconifyOnMap_ = true;
    }
    // A manager slow to answer: the windows' requests for an icon wait until answerHeld.
    void holdIconRequests() {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    std::size_t heldIconRequests() {
        std::lock_guard guard(lock_);
        return held_.size();
    }
    void answerHeld() {
        std::lock_guard guard(lock_);
        holding_ = false;
        for (Window id : held_) iconifyLocked(id);
        held_.clear();
    }
    // The windows' requests to be mapped so far, counted once the server has sent what it holds.
    std::size_t mapRequests() {
        std::lock_guard guard(lock_);
        XSync(display_, False);
        answerPendingLocked();
        return mapRequests_;
    }

private:
    void iconifyLocked(Window id) {
        XUnmapWindow(display_, id);
        setStateLocked(id, IconicState);
    }
    void setStateLocked(Window id, long state) {
        long data[2] = {state, None};
        XChangeProperty(display_, id, wmState_, wmState_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data), 2);
        XSync(display_, False);
    }
    void answerPendingLocked() {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapRequest) {
                ++mapRequests_;
                const bool iconify = std::exchange(iconifyOnMap_, false);
                if (iconify) XGrabServer(display_);
                XMapWindow(display_, event.xmaprequest.window);
                setStateLocked(event.xmaprequest.window, NormalState);
                if (iconify) {
                    iconifyLocked(event.xmaprequest.window);
                    XUngrabServer(display_);
                    XSync(display_, False);
                }
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent& r = event.xconfigurerequest;
                XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                XConfigureWindow(display_, r.window, static_cast<unsigned>(r.value_mask), &changes);
            } else if (event.type == ClientMessage && event.xclient.message_type == changeState_ &&
                       event.xclient.data.l[0] == IconicState) {
                if (holding_)
                    held_.push_back(event.xclient.window);
                else
                    iconifyLocked(event.xclient.window);
            }
        }
    }
    void run() {
        while (!stop_) {
            {
                std::lock_guard guard(lock_);
                answerPendingLocked();
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    Display* display_;
    Window check_ = 0;
    Atom wmState_ = None, changeState_ = None;
    std::mutex lock_;
    bool holding_ = false;
    bool iconifyOnMap_ = false;
    std::vector<Window> held_;
    std::size_t mapRequests_ = 0;
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// An icon of the test program: 16 x 16, 32-bit, its top half opaque red, its bottom half clear.
constexpr std::uint32_t kTestIconRed = 0xD02020;
inline HICON testIcon() {
    static const std::vector<unsigned char> image = [] {
        std::vector<unsigned char> bits(40 + 16 * 16 * 4 + 16 * 4, 0);
        bits[0] = 40, bits[4] = 16, bits[8] = 32, bits[12] = 1, bits[14] = 32;
        for (int row = 8; row < 16; ++row) {  // bottom-up: rows 8-15 of the data are the top half
            for (int x = 0; x < 16; ++x) {
                unsigned char* p = bits.data() + 40 + (row * 16 + x) * 4;
                p[0] = kTestIconRed & 0xFF, p[1] = kTestIconRed >> 8 & 0xFF, p[2] = kTestIconRed >> 16,
                p[3] = 0xFF;
            }
        }
        return bits;
    }();
    static const unsigned char group[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 55, 1};
    static const hv::win32::EmbeddedResource resources[] = {
        {nullptr, 14, nullptr, 310, 0, group, sizeof group},
        {nullptr, 3, nullptr, 311, 0, image.data(), static_cast<DWORD>(image.size())},
    };
    static const bool registered = [] {
        hv::win32::registerModuleResources(&registered, resources, std::size(resources));
        return true;
    }();
    (void)registered;
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(310), IMAGE_ICON, 16, 16, 0));
}

}  // namespace hv::win32::test
