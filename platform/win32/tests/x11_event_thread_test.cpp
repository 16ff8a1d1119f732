// The X11 display's event thread sleeps until there is something to read: the server writing to
// the connection, or events another thread's call took in from the socket while waiting for a
// reply (which the socket no longer shows).
#include "x11_test_support.h"

namespace {

using hv::win32::test::X11DisplayTest;
using namespace std::chrono_literals;

// The event thread's wakes, once they have stopped changing for a while (the first showing's
// exposures and property changes are done); after 5 s, whatever the count is then.
unsigned long settledWakes(const hv::win32::DisplayBackend& backend) {
    unsigned long wakes = hv::win32::x11display::eventThreadWakes(backend);
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline;) {
        hv::win32::test::pumpMessages();
        std::this_thread::sleep_for(200ms);
        const unsigned long now = hv::win32::x11display::eventThreadWakes(backend);
        if (now == wakes) break;
        wakes = now;
    }
    return wakes;
}

TEST_F(X11DisplayTest, EventThreadSleepsWhileIdleAndWakesForEventsQueuedByOthers) {
    HWND hwnd = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"Idle", RECT{20, 20, 320, 220});
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(awaitMapped(hwnd));

    // Nothing happens on the server: the thread does not wake on a timer of its own.
    const unsigned long settled = settledWakes(*backend_);
    std::this_thread::sleep_for(1s);
    EXPECT_LE(hv::win32::x11display::eventThreadWakes(*backend_) - settled, 1u);

    // A close request that a call of this thread read in from the socket: only the lock's release
    // can tell the sleeping event thread about it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = topWindow(hwnd);
    close.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
    hv::win32::test::MessageLog::instance().clear();
    hv::win32::x11display::queueUnseen(*backend_, close);
    const auto commands = awaitMessages(hwnd, {WM_SYSCOMMAND});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, static_cast<WPARAM>(SC_CLOSE));
}

}  // namespace
