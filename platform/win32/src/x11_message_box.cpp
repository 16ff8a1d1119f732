// Message boxes on X, drawn with the menu font. The box is an ordinary managed window (transient
// for its owner), so a window manager places and decorates it like a dialog.
#include "x11_message_box.h"
#include "x11_pixels.h"

#include <win32/internal/text.h>
#include <win32/winuser.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace hv::win32::x11display {
namespace {

// Layout in pixels: margins around the text and the button row, and a fixed size for every button.
constexpr int kMargin = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 8;
constexpr std::uint32_t kBackground = 0xFFF2F2F2;
constexpr std::uint32_t kButtonFace = 0xFFE1E1E1;
constexpr std::uint32_t kButtonEdge = 0xFF8A8A8A;
constexpr std::uint32_t kFocusEdge = 0xFF3874C8;
constexpr std::uint32_t kText = 0x202020;

// An id not listed here still gets a button, labelled "?".
const char16_t* labelOf(int id) {
    switch (id) {
        case IDOK:
            return u"OK";
        case IDCANCEL:
            return u"Cancel";
        case IDABORT:
            return u"Abort";
        case IDRETRY:
            return u"Retry";
        case IDIGNORE:
            return u"Ignore";
        case IDYES:
            return u"Yes";
        case IDNO:
            return u"No";
        case IDTRYAGAIN:
            return u"Try Again";
        case IDCONTINUE:
            return u"Continue";
        default:
            return u"?";
    }
}

}  // namespace

X11MessageBox::X11MessageBox(X11Backend& backend, const std::u16string& text, const std::u16string& caption,
                             HWND owner, const std::vector<int>& buttons, int defaultButton)
    : backend_(backend), buttons_(buttons) {
    // Splits on \n and drops \r, so CRLF and LF text give the same lines; the appended \n pushes
    // the last line, and empty text gives one empty line.
    std::u16string line;
    for (char16_t c : text + u"\n") {
        if (c == u'\n') {
            lines_.push_back(line);
            line.clear();
        } else if (c != u'\r') {
            line.push_back(c);
        }
    }
    // A default button that is not in the list leaves focus on the first button.
    auto found = std::find(buttons_.begin(), buttons_.end(), defaultButton);
    focus_ = found == buttons_.end() ? 0 : static_cast<int>(found - buttons_.begin());
    int textWidth = 0;
    for (auto& l : lines_) textWidth = std::max(textWidth, font_.measure(l));
    // Two buttons make a row of 2 * 88 - 8 = 168; the width is then max(text, 168, 200) + 32 =
    // 232, and the row starts at (232 - 168) / 2 = 32.
    const int rowWidth = static_cast<int>(buttons_.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    width_ = std::max({textWidth, rowWidth, 200}) + 2 * kMargin;
    // A margin, one line height per text line, a margin, the buttons and a last margin.
    buttonsTop_ = kMargin + static_cast<int>(lines_.size()) * font_.lineHeight() + kMargin;
    height_ = buttonsTop_ + kButtonHeight + kMargin;
    buttonsLeft_ = (width_ - rowWidth) / 2;
    const Window ownerWindow = owner ? backend_.windowOf(owner) : 0;
    const std::string title = toUtf8(caption);

    std::lock_guard guard(backend_.lock_);
    Display* display = backend_.display_;
    const DisplayMonitor& primary = backend_.monitors_.front();
    // Centred on the first monitor's work area.
    const int x = (primary.work.left + primary.work.right - width_) / 2;
    const int y = (primary.work.top + primary.work.bottom - height_) / 2;
    XSetWindowAttributes attributes{};
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    // With no background the server does not clear the window on expose; drawLocked repaints every
    // pixel instead.
    attributes.background_pixmap = None;
    window_ = XCreateWindow(display, backend_.root_, x, y, width_, height_, 0, backend_.depth_, InputOutput,
                            backend_.visual_, CWEventMask | CWBackPixmap, &attributes);
    XChangeProperty(display, window_, backend_.netWmName_, backend_.utf8String_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // The title is set both as the UTF-8 _NET_WM_NAME and as the older WM_NAME.
    XStoreName(display, window_, title.c_str());
    // With WM_DELETE_WINDOW the window manager's close button arrives as a ClientMessage, which
    // handleLocked answers like Escape.
    XSetWMProtocols(display, window_, &backend_.wmDelete_, 1);
    if (ownerWindow) XSetTransientForHint(display, window_, ownerWindow);
    XSizeHints* hints = XAllocSizeHints();
    // Equal minimum and maximum sizes keep the box from being resized; PPosition asks for the
    // centred spot.
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = width_;
    hints->min_height = hints->max_height = height_;
    XSetWMNormalHints(display, window_, hints);
    XFree(hints);
    // Registered under the lock, so raisePopupsLocked keeps the box above our windows; the
    // destructor removes it before destroying the window.
    backend_.popups_[window_] = this;
    XMapRaised(display, window_);
    XFlush(display);
}

X11MessageBox::~X11MessageBox() {
    std::lock_guard guard(backend_.lock_);
    backend_.popups_.erase(window_);
    XDestroyWindow(backend_.display_, window_);
    XFlush(backend_.display_);
}

// answer_ is 0 until handleLocked sets it; it is read under the same backend lock.
int X11MessageBox::run() {
    for (;;) {
        {
            std::lock_guard guard(backend_.lock_);
            if (answer_) return answer_;
        }
        // The thread's windows keep being served while the box waits, as a modal loop does.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit is posted again for the outer loop, and the box returns the Escape
                // answer, which may be 0.
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop above ours
                return escapeAnswer();
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Cancel if the box has it; otherwise the only button; otherwise 0, which makes Escape and the
// close button do nothing.
int X11MessageBox::escapeAnswer() const {
    if (std::find(buttons_.begin(), buttons_.end(), IDCANCEL) != buttons_.end()) return IDCANCEL;
    return buttons_.size() == 1 ? buttons_.front() : 0;
}

// Returns the index of the button under the point, or -1 above, below or in a gap between buttons.
int X11MessageBox::buttonAt(int x, int y) const {
    if (y < buttonsTop_ || y >= buttonsTop_ + kButtonHeight) return -1;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const int left = buttonsLeft_ + static_cast<int>(i) * (kButtonWidth + kButtonGap);
        if (x >= left && x < left + kButtonWidth) return static_cast<int>(i);
    }
    return -1;
}

void X11MessageBox::handleLocked(const XEvent& event) {
    // Once answered, further events are ignored.
    if (answer_) return;
    const int count = static_cast<int>(buttons_.size());
    switch (event.type) {
        case Expose:
            drawLocked();
            return;
        case MapNotify:
            // Focus is taken once the window is mapped, so key presses reach the box.
            XSetInputFocus(backend_.display_, window_, RevertToPointerRoot, CurrentTime);
            return;
        case ButtonRelease:
            // Only the release counts, so pressing one button and releasing on another answers the
            // second.
            if (event.xbutton.button == Button1) {
                if (int i = buttonAt(event.xbutton.x, event.xbutton.y); i >= 0) answer_ = buttons_[i];
            }
            return;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.data.l[0]) == backend_.wmDelete_) {
                if (int escape = escapeAnswer()) answer_ = escape;
            }
            return;
        case KeyPress: {
            // Group 0, at level 1 when Shift is held, so that Shift+Tab can come out as
            // ISO_Left_Tab.
            const KeySym key = XkbKeycodeToKeysym(backend_.display_, static_cast<KeyCode>(event.xkey.keycode),
                                                  0, (event.xkey.state & ShiftMask) ? 1 : 0);
            if (key == XK_Escape) {
                if (int escape = escapeAnswer()) answer_ = escape;
            } else if (key == XK_Return || key == XK_KP_Enter || key == XK_space) {
                answer_ = buttons_[focus_];
            } else if (key == XK_Tab || key == XK_Right) {
                // Focus wraps: with three buttons it goes 2 -> 0 forward, and 0 -> (0 + 3 - 1) % 3
                // = 2 backward.
                focus_ = (focus_ + 1) % count;
                drawLocked();
            } else if (key == XK_ISO_Left_Tab || key == XK_Left) {
                focus_ = (focus_ + count - 1) % count;
                drawLocked();
            }
            return;
        }
        default:
            return;
    }
}

void X11MessageBox::drawLocked() {
    // The whole window is redrawn from scratch each time.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * height_, kBackground);
    auto fill = [&](int left, int top, int right, int bottom, std::uint32_t colour) {
        fillPixels(pixels, width_, height_, left, top, right, bottom, colour);
    };
    int baseline = kMargin + font_.ascent();
    for (auto& line : lines_) {
        font_.draw(pixels.data(), width_, height_, kMargin, baseline, line, kText);
        baseline += font_.lineHeight();
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const int left = buttonsLeft_ + static_cast<int>(i) * (kButtonWidth + kButtonGap);
        const std::uint32_t edge = static_cast<int>(i) == focus_ ? kFocusEdge : kButtonEdge;
        // The focused button gets a 2-pixel blue edge; the others get a 1-pixel grey one.
        const int thickness = static_cast<int>(i) == focus_ ? 2 : 1;
        fill(left, buttonsTop_, left + kButtonWidth, buttonsTop_ + kButtonHeight, edge);
        fill(left + thickness, buttonsTop_ + thickness, left + kButtonWidth - thickness,
             buttonsTop_ + kButtonHeight - thickness, kButtonFace);
        const std::u16string label = labelOf(buttons_[i]);
        // Centres the label: an 80-pixel button with a 40-pixel label starts the text 20 pixels
        // in.
        const int textLeft = left + (kButtonWidth - font_.measure(label)) / 2;
        font_.draw(pixels.data(), width_, height_, textLeft,
                   buttonsTop_ + (kButtonHeight + font_.ascent()) / 2 - 1, label, kText);
    }
    putPixelsLocked(backend_.display_, backend_.visual_, backend_.depth_, window_, pixels, width_, height_);
}

int X11Backend::showMessageBox(const std::u16string& text, const std::u16string& caption, HWND owner,
                               const std::vector<int>& buttons, int defaultButton) {
    // With no buttons no window is shown: focus_ indexes buttons_, so the box needs at least one.
    if (buttons.empty()) return 0;
    X11MessageBox box(*this, text, caption, owner, buttons, defaultButton);
    return box.run();
}

}  // namespace hv::win32::x11display
