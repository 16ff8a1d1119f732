// Popup menus on X: items read from the menu when it opens, drawn with the menu font, chosen
// with the mouse (a click on an enabled item; a click outside dismisses) or the keyboard (arrows
// skip separators and greyed items, Right and Enter open a submenu, Left and Escape close it,
// Enter or an item's mnemonic chooses). A submenu opens beside its item when the pointer rests
// on it. A menu of the menu bar hands Left and Right at its outermost level back to the bar.
#include "x11_popup_menu.h"
#include "x11_pixels.h"

#include <win32/internal/menu_bar.h>
#include <win32/winuser.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace hv::win32::x11display {
namespace {

constexpr int kRowHeight = 22;
constexpr int kSeparatorHeight = 7;
constexpr int kTextLeft = 24;   // room for the check mark
constexpr int kTextRight = 22;  // room for a submenu's arrow
constexpr int kAcceleratorGap = 24;
constexpr int kMinimumWidth = 120;
constexpr std::uint32_t kBackground = 0xFFF2F2F2;
constexpr std::uint32_t kBorder = 0xFF8A8A8A;
constexpr std::uint32_t kHot = 0xFF3874C8;
constexpr std::uint32_t kText = 0x202020;
constexpr std::uint32_t kHotText = 0xFFFFFF;
constexpr std::uint32_t kGreyText = 0x9A9A9A;

std::vector<X11PopupMenu::Item> readItems(HMENU menu) {
    std::vector<X11PopupMenu::Item> items;
    const int count = GetMenuItemCount(menu);
    int y = 2;
    for (int i = 0; i < count; ++i) {
        WCHAR text[256]{};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 255;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        X11PopupMenu::Item item;
        item.id = info.wID;
        item.submenu = info.hSubMenu;
        item.separator = info.fType & MFT_SEPARATOR;
        item.greyed = info.fState & (MFS_GRAYED | MFS_DISABLED);
        item.checked = info.fState & MFS_CHECKED;
        item.label = menus::labelOf(text);
        item.accelerator = menus::acceleratorOf(text);
        item.mnemonic = menus::mnemonicOf(text);
        item.top = y;
        item.height = item.separator ? kSeparatorHeight : kRowHeight;
        y += item.height;
        items.push_back(std::move(item));
    }
    return items;
}

bool selectable(const X11PopupMenu::Item& item) {
    return !item.separator && !item.greyed;
}

int itemAt(const X11PopupMenu::Level& level, POINT screen) {
    if (!PtInRect(&level.place, screen)) return -1;
    const int y = screen.y - level.place.top;
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        if (y >= level.items[i].top && y < level.items[i].top + level.items[i].height)
            return static_cast<int>(i);
    }
    return -1;
}

int nextSelectable(const X11PopupMenu::Level& level, int from, int step) {
    const int n = static_cast<int>(level.items.size());
    for (int tries = 0, i = from; tries < n; ++tries) {
        i = ((i < 0 && step < 0 ? n : i) + step + n) % n;
        if (selectable(level.items[i])) return i;
    }
    return from;
}

}  // namespace

X11PopupMenu::X11PopupMenu(X11Backend& backend, const PopupMenuRequest& request)
    : backend_(backend), fromMenuBar_(request.fromMenuBar) {
    std::lock_guard guard(backend_.lock_);
    openLevelLocked(request.menu, request.at, 0);
    if (request.fromKeyboard) {
        levels_[0].hot = nextSelectable(levels_[0], -1, 1);
        drawLocked(levels_[0]);
    }
    // Every click, inside or out, comes to the menu; so do the keys.
    Display* display = backend_.display_;
    XGrabPointer(display, levels_[0].window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display, levels_[0].window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(display);
}

X11PopupMenu::~X11PopupMenu() {
    std::lock_guard guard(backend_.lock_);
    closeLevelsAfterLocked(0);
    XUngrabPointer(backend_.display_, CurrentTime);
    XUngrabKeyboard(backend_.display_, CurrentTime);
    XFlush(backend_.display_);
}

std::optional<UINT> X11PopupMenu::poll() {
    std::lock_guard guard(backend_.lock_);
    return result_;
}

int X11PopupMenu::neighbourStep() const {
    std::lock_guard guard(backend_.lock_);
    return step_;
}

std::optional<POINT> X11PopupMenu::dismissingClick() const {
    std::lock_guard guard(backend_.lock_);
    return click_;
}

// A level at the point, kept on the monitor it opens on; a submenu that does not fit right of
// its parent (whose left edge is besideLeft) opens to the left of it.
void X11PopupMenu::openLevelLocked(HMENU menu, POINT at, int besideLeft) {
    Level level;
    level.menu = menu;
    level.items = readItems(menu);
    int width = kMinimumWidth;
    int height = 4;
    for (const Item& item : level.items) {
        int wide = kTextLeft + backend_.font_.measure(item.label) + kTextRight;
        if (!item.accelerator.empty()) wide += kAcceleratorGap + backend_.font_.measure(item.accelerator);
        width = std::max(width, wide);
        height += item.height;
    }
    int x = at.x, y = at.y;
    for (auto& m : backend_.monitors_) {
        if (x < m.rect.left || x >= m.rect.right || y < m.rect.top || y >= m.rect.bottom) continue;
        if (x + width > m.rect.right) x = levels_.empty() ? m.rect.right - width : besideLeft - width + 3;
        x = std::max<int>(m.rect.left, x);
        y = std::max<int>(m.rect.top, std::min<int>(y, m.rect.bottom - height));
    }
    level.place = RECT{x, y, x + width, y + height};
    Display* display = backend_.display_;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    attributes.background_pixmap = None;
    level.window =
        XCreateWindow(display, backend_.root_, x, y, width, height, 0, backend_.depth_, InputOutput,
                      backend_.visual_, CWOverrideRedirect | CWEventMask | CWBackPixmap, &attributes);
    backend_.popups_[level.window] = this;
    XMapRaised(display, level.window);
    XSync(display, False);  // mapped before it is drawn: an unmapped window keeps no pixels
    levels_.push_back(std::move(level));
    drawLocked(levels_.back());
}

void X11PopupMenu::closeLevelsAfterLocked(std::size_t keep) {
    while (levels_.size() > keep) {
        backend_.popups_.erase(levels_.back().window);
        XDestroyWindow(backend_.display_, levels_.back().window);
        levels_.pop_back();
    }
    XFlush(backend_.display_);
}

void X11PopupMenu::dismissLocked(int step, std::optional<POINT> click) {
    step_ = step;
    click_ = click;
    result_ = 0;
}

// The item of a level was clicked or entered: a submenu opens (with its first item selected when
// the keyboard opened it), an enabled command is the choice.
void X11PopupMenu::activateLocked(std::size_t level, int index, bool fromKeyboard) {
    if (index < 0 || !selectable(levels_[level].items[index])) return;
    const Item& item = levels_[level].items[index];
    if (!item.submenu) {
        result_ = item.id;
        return;
    }
    if (levels_.size() > level + 1 && levels_[level + 1].menu == item.submenu) {
        if (fromKeyboard) levels_[level + 1].hot = nextSelectable(levels_[level + 1], -1, 1);
        drawLocked(levels_[level + 1]);
        return;
    }
    closeLevelsAfterLocked(level + 1);
    const RECT& beside = levels_[level].place;
    openLevelLocked(item.submenu, POINT{beside.right - 3, beside.top + item.top - 2}, beside.left);
    if (fromKeyboard) {
        levels_.back().hot = nextSelectable(levels_.back(), -1, 1);
        drawLocked(levels_.back());
    }
}

// The pointer over the menus: the item under it lights up and its submenu opens; a release on
// a command chooses it.
void X11PopupMenu::pointerAtLocked(POINT screen, bool released) {
    for (std::size_t l = levels_.size(); l-- > 0;) {
        Level& level = levels_[l];
        if (!PtInRect(&level.place, screen)) continue;
        const int index = itemAt(level, screen);
        const int hot = index >= 0 && selectable(level.items[index]) ? index : -1;
        if (hot != level.hot) {
            level.hot = hot;
            drawLocked(level);
        }
        if (hot < 0) return;
        if (level.items[hot].submenu) {
            activateLocked(l, hot, false);
        } else {
            closeLevelsAfterLocked(l + 1);
            if (released) activateLocked(l, hot, false);
        }
        return;
    }
}

void X11PopupMenu::keyLocked(const XKeyEvent& event) {
    const KeySym key = XkbKeycodeToKeysym(backend_.display_, static_cast<KeyCode>(event.keycode), 0, 0);
    const std::size_t deepest = levels_.size() - 1;
    Level& level = levels_[deepest];
    switch (key) {
        case XK_Escape:
            if (deepest > 0)
                closeLevelsAfterLocked(deepest);
            else
                dismissLocked(0, std::nullopt);
            return;
        case XK_Down:
        case XK_Up:
            level.hot = nextSelectable(level, level.hot, key == XK_Down ? 1 : -1);
            drawLocked(level);
            return;
        case XK_Right:
            if (level.hot >= 0 && level.items[level.hot].submenu)
                activateLocked(deepest, level.hot, true);
            else if (fromMenuBar_)
                dismissLocked(1, std::nullopt);
            return;
        case XK_Left:
            if (deepest > 0)
                closeLevelsAfterLocked(deepest);
            else if (fromMenuBar_)
                dismissLocked(-1, std::nullopt);
            return;
        case XK_Return:
        case XK_KP_Enter:
            activateLocked(deepest, level.hot, true);
            return;
        default:
            break;
    }
    // A letter chooses the item it is the mnemonic of.
    if (key < 0x20 || key > 0x7E) return;
    char16_t c = static_cast<char16_t>(key);
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        if (level.items[i].mnemonic == c && selectable(level.items[i])) {
            level.hot = static_cast<int>(i);
            drawLocked(level);
            activateLocked(deepest, level.hot, true);
            return;
        }
    }
}

void X11PopupMenu::handleLocked(const XEvent& event) {
    if (result_ || levels_.empty()) return;
    switch (event.type) {
        case Expose:
            for (const Level& level : levels_) {
                if (level.window == event.xexpose.window) drawLocked(level);
            }
            return;
        case MotionNotify:
            pointerAtLocked(POINT{event.xmotion.x_root, event.xmotion.y_root}, false);
            return;
        case ButtonRelease:
            pointerAtLocked(POINT{event.xbutton.x_root, event.xbutton.y_root}, true);
            return;
        case ButtonPress: {
            const POINT at{event.xbutton.x_root, event.xbutton.y_root};
            const bool inside = std::any_of(levels_.begin(), levels_.end(),
                                            [&](const Level& level) { return PtInRect(&level.place, at); });
            if (!inside) dismissLocked(0, at);
            return;
        }
        case KeyPress:
            keyLocked(event.xkey);
            return;
        default:
            return;
    }
}

void X11PopupMenu::drawLocked(const Level& level) {
    const int width = level.place.right - level.place.left;
    const int height = level.place.bottom - level.place.top;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, kBackground);
    auto fill = [&](int left, int top, int right, int bottom, std::uint32_t colour) {
        fillPixels(pixels, width, height, left, top, right, bottom, colour);
    };
    fill(0, 0, width, 1, kBorder);
    fill(0, height - 1, width, height, kBorder);
    fill(0, 0, 1, height, kBorder);
    fill(width - 1, 0, width, height, kBorder);
    const MenuFont& font = backend_.font_;
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        const Item& item = level.items[i];
        if (item.separator) {
            fill(4, item.top + kSeparatorHeight / 2, width - 4, item.top + kSeparatorHeight / 2 + 1, kBorder);
            continue;
        }
        const bool hot = static_cast<int>(i) == level.hot;
        if (hot) fill(2, item.top, width - 2, item.top + item.height, kHot);
        const std::uint32_t colour = item.greyed ? kGreyText : hot ? kHotText : kText;
        const int baseline = item.top + (item.height + font.ascent()) / 2 - 1;
        if (item.checked) font.draw(pixels.data(), width, height, 7, baseline, u"\u2713", colour);
        font.draw(pixels.data(), width, height, kTextLeft, baseline, item.label, colour);
        if (!item.accelerator.empty()) {
            const int left = width - kTextRight - font.measure(item.accelerator);
            font.draw(pixels.data(), width, height, left, baseline, item.accelerator, colour);
        }
        if (item.submenu) {
            // A small triangle pointing right, at the middle of the row.
            const int middle = item.top + item.height / 2;
            for (int row = -4; row <= 4; ++row)
                fill(width - 14, middle + row, width - 14 + 5 - std::abs(row), middle + row + 1,
                     0xFF000000 | colour);
        }
    }
    putPixelsLocked(backend_.display_, backend_.visual_, backend_.depth_, level.window, pixels, width,
                    height);
}

}  // namespace hv::win32::x11display
