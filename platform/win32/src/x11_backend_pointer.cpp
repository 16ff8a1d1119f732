// What the program asks of the X server's pointer and keyboard: the capture as a pointer grab,
// warps, the cursor shape (the standard ones from the cursor font, none for a hidden cursor),
// and the keyboard focus of the foreground window.
#include "x11_backend.h"

#include <win32/internal/icons.h>
#include <win32/winuser.h>

#include <X11/cursorfont.h>

namespace hv::win32::x11display {
namespace {

struct StandardCursor {
    UINT id;
    unsigned shape;
};
constexpr StandardCursor kStandardCursors[] = {
    {32512, XC_left_ptr},
    {32513, XC_xterm},
    {32514, XC_watch},
    {32515, XC_crosshair},
    {32516, XC_center_ptr},
    {32642, XC_bottom_right_corner},
    {32643, XC_bottom_left_corner},
    {32644, XC_sb_h_double_arrow},
    {32645, XC_sb_v_double_arrow},
    {32646, XC_fleur},
    {32648, XC_pirate},
    {32649, XC_hand2},
    {32650, XC_watch},
    {32651, XC_question_arrow},
};

// The system cursor a handle stands for; a cursor of our own resources shows as the arrow.
unsigned shapeOf(HCURSOR cursor) {
    auto image = icons::image(cursor);
    for (auto& standard : kStandardCursors) {
        if (image && standard.id == image->standardId) return standard.shape;
    }
    return XC_left_ptr;
}

}  // namespace

void X11Backend::captureChanged(HWND hwnd) {
    std::lock_guard guard(lock_);
    auto it = hwnd ? windows_.find(hwnd) : windows_.end();
    if (it == windows_.end() || !it->second.mapped) {
        XUngrabPointer(display_, CurrentTime);
    } else {
        // Everything the pointer does goes to the capturing window, wherever the pointer is.
        XGrabPointer(display_, it->second.id, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    }
    XFlush(display_);
}

void X11Backend::pointerWarped(POINT screen) {
    std::lock_guard guard(lock_);
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, screen.x, screen.y);
    XFlush(display_);
}

Cursor X11Backend::cursorFor(HCURSOR cursor, bool shown) {
    const unsigned shape = cursor ? shapeOf(cursor) : XC_left_ptr;
    std::lock_guard guard(lock_);
    if (!cursor || !shown) {
        if (invisibleCursor_ == None) {
            char empty = 0;
            Pixmap blank = XCreateBitmapFromData(display_, root_, &empty, 1, 1);
            XColor black{};
            invisibleCursor_ = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
            XFreePixmap(display_, blank);
        }
        return invisibleCursor_;
    }
    return XCreateFontCursor(display_, shape);
}

void X11Backend::cursorChanged(HCURSOR cursor, bool shown) {
    Cursor next = cursorFor(cursor, shown);
    std::lock_guard guard(lock_);
    for (auto& [hwnd, record] : windows_) XDefineCursor(display_, record.id, next);
    if (cursor_ != None && cursor_ != invisibleCursor_) XFreeCursor(display_, cursor_);
    cursor_ = next;
    XFlush(display_);
}

void X11Backend::foregroundChanged(HWND hwnd) {
    std::lock_guard guard(lock_);
    foreground_ = hwnd;
    auto it = windows_.find(hwnd);
    if (it != windows_.end() && it->second.mapped) focusLocked(it->second.id);
}

// A window manager is asked to activate; without one we raise and focus the window ourselves.
void X11Backend::focusLocked(Window id) {
    Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    if (windowManagerRunningLocked()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(display_, id);
        raisePopupsLocked();
        XSetInputFocus(display_, id, RevertToPointerRoot, CurrentTime);
    }
    XFlush(display_);
}

// Open menus and message boxes stay above every window of ours.
void X11Backend::raisePopupsLocked() {
    for (auto& [id, sink] : popups_) XRaiseWindow(display_, id);
}

}  // namespace hv::win32::x11display
