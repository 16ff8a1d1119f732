// A tray manager for the tests on a private X server, in the test's own connection.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace hv::test {

// The smallest tray manager: owns the tray selection, announces itself, and embeds the first
// window that asks to dock at its own place on the screen.
class TestTrayManager {
public:
    explicit TestTrayManager(Display* display) : display_(display) {
        const Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 1000, 0, 100, 30, 0, 0, 0x202020);
        XMapWindow(display_, window_);
        Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        XEvent announce{};
        announce.xclient.type = ClientMessage;
        announce.xclient.window = root;
        announce.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        announce.xclient.format = 32;
        announce.xclient.data.l[0] = CurrentTime;
        announce.xclient.data.l[1] = static_cast<long>(selection);
        announce.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, root, False, StructureNotifyMask, &announce);
        XSync(display_, False);
    }
    // Waits up to 5 s for a dock request and embeds its window; the docked window, or 0.
    Window dockOne() {
        const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        for (int i = 0; i < 500; ++i) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == opcode &&
                    event.xclient.data.l[1] == 0) {
                    const Window icon = static_cast<Window>(event.xclient.data.l[2]);
                    XReparentWindow(display_, icon, window_, 4, 4);
                    XMapWindow(display_, icon);
                    XSync(display_, False);
                    return icon;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

private:
    Display* display_;
    Window window_;
};

}  // namespace hv::test
