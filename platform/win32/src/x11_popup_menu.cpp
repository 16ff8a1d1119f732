// Popup menus on X: items read from the menu when it opens, drawn with the menu font, chosen
// with the mouse (a click on an enabled item; a click outside dismisses) or the keyboard (arrows
// skip separators and greyed items, Enter chooses, Escape dismisses).
#include "x11_popup_menu.h"
#include "x11_pixels.h"

#include <win32/winuser.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace hv::win32::x11display {
namespace {

constexpr int kRowHeight = 22;
constexpr int kSeparatorHeight = 7;
constexpr int kTextLeft = 24;  // room for the check mark
constexpr int kTextRight = 16;
constexpr std::uint32_t kBackground = 0xFFF2F2F2;
constexpr std::uint32_t kBorder = 0xFF8A8A8A;
constexpr std::uint32_t kHot = 0xFF3874C8;
constexpr std::uint32_t kText = 0x202020;
constexpr std::uint32_t kHotText = 0xFFFFFF;
constexpr std::uint32_t kGreyText = 0x9A9A9A;

// The menu text without its mnemonic marks ("&Open" shows as "Open", "&&" as "&") and without
// the accelerator after a tab.
std::u16string shownText(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\t') break;
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

X11PopupMenu::X11PopupMenu(X11Backend& backend, const PopupMenuRequest& request) : backend_(backend) {
    const int count = GetMenuItemCount(request.menu);
    int y = 2;
    for (int i = 0; i < count; ++i) {
        WCHAR text[256]{};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 255;
        if (!GetMenuItemInfoW(request.menu, static_cast<UINT>(i), TRUE, &info)) continue;
        Item item;
        item.id = info.wID;
        item.separator = info.fType & MFT_SEPARATOR;
        item.greyed = info.fState & (MFS_GRAYED | MFS_DISABLED);
        item.checked = info.fState & MFS_CHECKED;
        item.text = shownText(text);
        item.top = y;
        item.height = item.separator ? kSeparatorHeight : kRowHeight;
        y += item.height;
        width_ = std::max(width_, kTextLeft + font_.measure(item.text) + kTextRight);
        items_.push_back(std::move(item));
    }
    width_ = std::max(width_, 120);
    height_ = y + 2;

    std::lock_guard guard(backend_.lock_);
    Display* display = backend_.display_;
    // The menu stays on the monitor it opens on.
    int x = request.at.x, top = request.at.y;
    for (auto& m : backend_.monitors_) {
        if (x >= m.rect.left && x < m.rect.right && top >= m.rect.top && top < m.rect.bottom) {
            x = std::max<int>(m.rect.left, std::min<int>(x, m.rect.right - width_));
            top = std::max<int>(m.rect.top, std::min<int>(top, m.rect.bottom - height_));
        }
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    attributes.background_pixmap = None;
    window_ = XCreateWindow(display, backend_.root_, x, top, width_, height_, 0, backend_.depth_, InputOutput,
                            backend_.visual_, CWOverrideRedirect | CWEventMask | CWBackPixmap, &attributes);
    backend_.popups_[window_] = this;
    XMapRaised(display, window_);
    XSync(display, False);
    // Every click, inside or out, comes to the menu; so do the keys.
    XGrabPointer(display, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    drawLocked();
}

X11PopupMenu::~X11PopupMenu() {
    std::lock_guard guard(backend_.lock_);
    backend_.popups_.erase(window_);
    XUngrabPointer(backend_.display_, CurrentTime);
    XUngrabKeyboard(backend_.display_, CurrentTime);
    XDestroyWindow(backend_.display_, window_);
    XFlush(backend_.display_);
}

std::optional<UINT> X11PopupMenu::poll() {
    std::lock_guard guard(backend_.lock_);
    return result_;
}

int X11PopupMenu::itemAt(int y) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (y >= items_[i].top && y < items_[i].top + items_[i].height) return static_cast<int>(i);
    }
    return -1;
}

void X11PopupMenu::moveHot(int step) {
    const int n = static_cast<int>(items_.size());
    for (int tries = 0, i = hot_; tries < n; ++tries) {
        i = ((i < 0 && step < 0 ? n : i) + step + n) % n;
        if (!items_[i].separator && !items_[i].greyed) {
            hot_ = i;
            return;
        }
    }
}

void X11PopupMenu::chooseLocked(int index) {
    if (index < 0 || items_[index].separator || items_[index].greyed) return;
    result_ = items_[index].id;
}

void X11PopupMenu::handleLocked(const XEvent& event) {
    if (result_) return;
    switch (event.type) {
        case Expose:
            drawLocked();
            return;
        case MotionNotify: {
            const bool inside = event.xmotion.x >= 0 && event.xmotion.x < width_;
            const int hot = inside ? itemAt(event.xmotion.y) : -1;
            const int shown = hot >= 0 && !items_[hot].separator && !items_[hot].greyed ? hot : -1;
            if (shown != hot_) {
                hot_ = shown;
                drawLocked();
            }
            return;
        }
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            const bool inside = b.x >= 0 && b.x < width_ && b.y >= 0 && b.y < height_;
            if (inside) chooseLocked(itemAt(b.y));
            return;
        }
        case ButtonPress: {
            const XButtonEvent& b = event.xbutton;
            if (b.x < 0 || b.x >= width_ || b.y < 0 || b.y >= height_) result_ = 0;  // dismissed
            return;
        }
        case KeyPress: {
            const KeySym key =
                XkbKeycodeToKeysym(backend_.display_, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
            if (key == XK_Escape) {
                result_ = 0;
            } else if (key == XK_Down || key == XK_Up) {
                moveHot(key == XK_Down ? 1 : -1);
                drawLocked();
            } else if (key == XK_Return || key == XK_KP_Enter) {
                chooseLocked(hot_);
            }
            return;
        }
        default:
            return;
    }
}

void X11PopupMenu::drawLocked() {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * height_, kBackground);
    auto fill = [&](int left, int top, int right, int bottom, std::uint32_t colour) {
        fillPixels(pixels, width_, height_, left, top, right, bottom, colour);
    };
    fill(0, 0, width_, 1, kBorder);
    fill(0, height_ - 1, width_, height_, kBorder);
    fill(0, 0, 1, height_, kBorder);
    fill(width_ - 1, 0, width_, height_, kBorder);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (item.separator) {
            fill(4, item.top + kSeparatorHeight / 2, width_ - 4, item.top + kSeparatorHeight / 2 + 1,
                 kBorder);
            continue;
        }
        const bool hot = static_cast<int>(i) == hot_;
        if (hot) fill(2, item.top, width_ - 2, item.top + item.height, kHot);
        const std::uint32_t colour = item.greyed ? kGreyText : hot ? kHotText : kText;
        const int baseline = item.top + (item.height + font_.ascent()) / 2 - 1;
        if (item.checked) font_.draw(pixels.data(), width_, height_, 7, baseline, u"\u2713", colour);
        font_.draw(pixels.data(), width_, height_, kTextLeft, baseline, item.text, colour);
    }
    Display* display = backend_.display_;
    XImage* image = XCreateImage(display, backend_.visual_, backend_.depth_, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width_, height_, 32, width_ * 4);
    if (!image) return;
    XPutImage(display, window_, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0, width_,
              height_);
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(display);
}

}  // namespace hv::win32::x11display
