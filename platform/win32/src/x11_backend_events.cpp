// The X11 backend's event thread: the server's pointer and keys go in through the same path as
// the null display's injected input, exposures are put again and added to the update region,
// and keyboard-layout and monitor changes reach the windows as they do on the null display.
#include "x11_backend.h"

#include "window_state.h"
#include "x11_popup_menu.h"

#include <win32/internal/null_display.h>
#include <win32/winuser.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <array>
#include <cstring>
#include <sstream>
#include <utility>

namespace hv::win32::x11display {
namespace {

// Linux input key codes (the X key code less 8) past the range where they equal the PC's scan
// codes: the extended keys and their scan codes.
struct ExtendedKey {
    unsigned code;
    UINT scan;
};
constexpr std::array<ExtendedKey, 16> kExtendedKeys{{{96, 0x1C},     // keypad Enter
                                                     {97, 0x1D},     // right Ctrl
                                                     {98, 0x35},     // keypad divide
                                                     {99, 0x37},     // Print Screen
                                                     {100, 0x38},    // right Alt
                                                     {102, 0x47},    // Home
                                                     {103, 0x48},    // Up
                                                     {104, 0x49},    // Page Up
                                                     {105, 0x4B},    // Left
                                                     {106, 0x4D},    // Right
                                                     {107, 0x4F},    // End
                                                     {108, 0x50},    // Down
                                                     {109, 0x51},    // Page Down
                                                     {110, 0x52},    // Insert
                                                     {111, 0x53},    // Delete
                                                     {127, 0x5D}}};  // Menu

bool scanOfKeycode(unsigned keycode, UINT* scan, bool* extended) {
    if (keycode < 8) return false;
    const unsigned code = keycode - 8;
    *extended = false;
    if (code >= 1 && code <= 88) {
        *scan = code;
        return true;
    }
    if (code == 125 || code == 126) {  // the Windows keys
        *scan = code == 125 ? 0x5B : 0x5C;
        *extended = true;
        return true;
    }
    for (auto& key : kExtendedKeys) {
        if (key.code == code) {
            *scan = key.scan;
            *extended = true;
            return true;
        }
    }
    return false;
}

int virtualButton(unsigned button) {
    switch (button) {
        case Button1:
            return VK_LBUTTON;
        case Button2:
            return VK_MBUTTON;
        case Button3:
            return VK_RBUTTON;
        default:
            return 0;
    }
}

}  // namespace

void X11Backend::eventLoop() {
    const int fd = ConnectionNumber(display_);
    handleKeyboardGroup();  // the server's layout from the start
    for (;;) {
        std::vector<XEvent> events;
        {
            std::lock_guard guard(lock_);
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                events.push_back(event);
            }
        }
        for (auto& event : events) handleEvent(event);
        if (!events.empty()) continue;  // handling them may have queued more
        // Asleep until the server writes or another thread's call leaves events in the queue
        // (see DisplayLock).
        pollfd fds[2] = {{fd, POLLIN, 0}, {lock_.wakeFd(), POLLIN, 0}};
        ::poll(fds, 2, -1);
        eventThreadWakes_.fetch_add(1, std::memory_order_relaxed);
        if (fds[1].revents & POLLIN) {
            lock_.clearWake();
            if (stopping_) return;
        }
    }
}

void X11Backend::handleEvent(XEvent& event) {
    if (handleTrayEvent(event)) return;
    {
        std::lock_guard guard(lock_);
        auto popup = popups_.find(event.xany.window);
        if (popup != popups_.end()) {
            popup->second->handleLocked(event);
            return;
        }
    }
    switch (event.type) {
        case Expose: {
            HWND hwnd = nullptr;
            RECT area{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                      event.xexpose.y + event.xexpose.height};
            RECT client{};
            bool inClient = false;
            {
                std::lock_guard guard(lock_);
                hwnd = hwndOfLocked(event.xexpose.window);
                if (!hwnd) return;
                XWindowRecord& record = windows_[hwnd];
                client = area;
                if (event.xexpose.window == record.id && record.client) {
                    putFrameLocked(record, &area);  // the frame's; the client window has its own
                    return;
                }
                if (!record.client) {
                    putFrameLocked(record, &area);
                    OffsetRect(&client, -record.clientAt.x, -record.clientAt.y);
                }
                const RECT whole{0, 0, record.place.right - record.place.left,
                                 record.place.bottom - record.place.top};
                inClient = IntersectRect(&client, &client, &whole);
                if (inClient) putLocked(record, &client);
            }
            // What was there is shown at once; the window paints the area again when it pumps.
            if (inClient) InvalidateRect(hwnd, &client, FALSE);
            return;
        }
        case MotionNotify:
        case ButtonPress:
        case ButtonRelease:
        case LeaveNotify:
            handlePointer(event);
            return;
        case KeyPress:
        case KeyRelease:
            handleKey(event.xkey, event.type == KeyPress);
            return;
        case ClientMessage: {
            if (event.xclient.message_type != wmProtocols_ ||
                static_cast<Atom>(event.xclient.data.l[0]) != wmDelete_)
                return;
            HWND hwnd;
            {
                std::lock_guard guard(lock_);
                hwnd = hwndOfLocked(event.xclient.window);
            }
            if (hwnd) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        }
        case MapNotify: {
            // The foreground window takes the keyboard once it can (an unmapped window cannot).
            std::lock_guard guard(lock_);
            HWND hwnd = hwndOfLocked(event.xmap.window);
            if (hwnd && hwnd == foreground_) focusLocked(event.xmap.window);
            return;
        }
        case PropertyNotify:
            if (event.xproperty.atom == wmState_) {
                handleWmState(event.xproperty.window, event.xproperty.serial);
            } else if (event.xproperty.atom == supportingWmCheck_ && event.xproperty.window == root_) {
                std::lock_guard guard(lock_);
                managed_ = windowManagerRunningLocked();
            } else if (event.xproperty.atom == xkbRulesNames_) {
                handleKeyboardGroup();
            } else if (event.xproperty.atom == netWorkarea_) {
                {
                    std::lock_guard guard(lock_);
                    readMonitorsLocked();
                }
                user::broadcastDisplayChange();
            }
            return;
        default:
            break;
    }
    if (xkbEvent_ >= 0 && event.type == xkbEvent_) {
        handleKeyboardGroup();
        return;
    }
    const bool rootReconfigured = event.type == ConfigureNotify && event.xconfigure.window == root_;
    if (rootReconfigured || (randrEvent_ >= 0 && (event.type == randrEvent_ + RRScreenChangeNotify ||
                                                  event.type == randrEvent_ + RRNotify))) {
        std::vector<DisplayMonitor> before;
        bool changed;
        {
            std::lock_guard guard(lock_);
            if (!rootReconfigured) XRRUpdateConfiguration(&event);
            before = monitors_;
            readMonitorsLocked();
            changed = before.size() != monitors_.size() ||
                      !std::equal(before.begin(), before.end(), monitors_.begin(), [](auto& a, auto& b) {
                          return EqualRect(&a.rect, &b.rect) && EqualRect(&a.work, &b.work);
                      });
        }
        if (changed) user::broadcastDisplayChange();
    }
}

// The window manager minimised or restored a window of ours (its own buttons, a taskbar): the
// window hears it as the system command, so it goes the same way as the program's own.
void X11Backend::handleWmState(Window id, unsigned long serial) {
    HWND hwnd;
    long state = -1;
    {
        std::lock_guard guard(lock_);
        hwnd = hwndOfLocked(id);
        if (!hwnd) return;
        XWindowRecord& record = windows_[hwnd];
        if (serial < record.stateRequest) {
            // Set after our minimise and before our restore took effect: the manager's answer to
            // the minimise, which the restore has already overridden.
            if (record.iconifyAsked && serial >= record.iconifyRequest)
                record.iconifyAsked = record.restoredSinceAsked = false;
            return;
        }
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, id, wmState_, 0, 2, False, wmState_, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 32 && items >= 1)
            state = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
        if (state == IconicState && record.iconifyAsked) {
            record.iconifyAsked = false;
            // The icon answers a minimise the program has since undone: it stays restored, and
            // the manager hears so again (it may have unmapped the window after our last map).
            if (std::exchange(record.restoredSinceAsked, false)) {
                XMapRaised(display_, id);
                XFlush(display_);
                return;
            }
        }
        // The property is read as its notice is handled, so a notice heard late reads what a later
        // change set, and that change's own notice then reads no change at all: only a change of
        // what we know starts or ends a minimise the window has not heard of.
        const bool iconNow = state == IconicState;
        if (iconNow != record.iconic) record.minimiseUnheard = iconNow;
        record.iconic = iconNow;
    }
    const bool iconic = IsIconic(hwnd) != FALSE;
    if (state == IconicState && !iconic) PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    if (state == NormalState && iconic) PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

// Pointer positions come relative to the X window; the window's client origin on our virtual
// screen turns them into screen points, whatever frame a window manager put around it.
void X11Backend::handlePointer(const XEvent& event) {
    const XAnyEvent& any = event.xany;
    HWND hwnd;
    POINT clientAt{};
    {
        std::lock_guard guard(lock_);
        hwnd = hwndOfLocked(any.window);
        // Events of the client window are in client coordinates already.
        if (hwnd && any.window != windows_[hwnd].client) clientAt = windows_[hwnd].clientAt;
    }
    if (!hwnd) return;
    int x = 0, y = 0;
    switch (event.type) {
        case MotionNotify:
            x = event.xmotion.x, y = event.xmotion.y;
            break;
        case LeaveNotify:
            // Only a pointer that left for somewhere not ours: a child window reports its own entry.
            if (event.xcrossing.mode != NotifyNormal || event.xcrossing.detail == NotifyInferior) return;
            x = event.xcrossing.x, y = event.xcrossing.y;
            break;
        default:
            x = event.xbutton.x, y = event.xbutton.y;
            break;
    }
    // The X window starts at the frame parts we draw above and left of the client area.
    POINT origin{-clientAt.x, -clientAt.y};
    ClientToScreen(hwnd, &origin);
    nulldisplay::moveMouse(origin.x + x, origin.y + y);
    if (event.type == MotionNotify || event.type == LeaveNotify) return;
    const bool down = event.type == ButtonPress;
    const unsigned button = event.xbutton.button;
    if (button >= 4 && button <= 7) {
        // Wheel notches come as presses of buttons 4-7; the releases carry nothing.
        if (down)
            nulldisplay::turnWheel(button == 4 || button == 7 ? WHEEL_DELTA : -WHEEL_DELTA, button >= 6);
        return;
    }
    if (int vk = virtualButton(button)) down ? nulldisplay::pressMouse(vk) : nulldisplay::releaseMouse(vk);
}

void X11Backend::handleKey(const XKeyEvent& event, bool down) {
    UINT scan = 0;
    bool extended = false;
    if (!scanOfKeycode(event.keycode, &scan, &extended)) return;
    down ? nulldisplay::pressScanCode(scan, extended) : nulldisplay::releaseScanCode(scan, extended);
}

// The server's layouts and the active group name the layout our keyboard follows.
void X11Backend::handleKeyboardGroup() {
    std::string layouts;
    int group = 0;
    {
        std::lock_guard guard(lock_);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, root_, xkbRulesNames_, 0, 1024, False, XA_STRING, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 8) {
            // rules, model, layout, variant, options: NUL-separated.
            const char* p = reinterpret_cast<const char*>(data);
            const char* end = p + items;
            for (int field = 0; p < end && field < 2; ++field) p += std::strlen(p) + 1;
            if (p < end) layouts = p;
        }
        if (data) XFree(data);
        XkbStateRec state{};
        if (xkbEvent_ >= 0 && XkbGetState(display_, XkbUseCoreKbd, &state) == Success) group = state.group;
        if (layouts == keyboardLayouts_ && group == keyboardGroup_) return;
        keyboardLayouts_ = layouts;
        keyboardGroup_ = group;
    }
    std::vector<std::string> names;
    std::stringstream list(layouts);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    if (group < static_cast<int>(names.size())) nulldisplay::setKeyboardLayout(names[group].c_str());
}

}  // namespace hv::win32::x11display
