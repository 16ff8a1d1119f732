// The notification area on X: each icon is a small window that a running tray manager embeds
// (XEmbed, the _NET_SYSTEM_TRAY_S<screen> selection). Without a manager the windows wait
// unmapped and dock when one announces itself; clicks on them reach the icon's owner as the
// shell reports them.
#include "x11_backend.h"

#include "x11_pixels.h"

#include <win32/internal/icon_pictures.h>
#include <win32/internal/null_display.h>
#include <win32/internal/null_display_tray.h>
#include <win32/internal/text.h>
#include <win32/winuser.h>

#include <cstdlib>
#include <set>

namespace hv::win32::x11display {
namespace {

constexpr int kTrayIconSize = 22;
constexpr long kSystemTrayRequestDock = 0;
constexpr unsigned long kXembedMapped = 1;

UINT trayButtonMessage(unsigned button, bool down) {
    switch (button) {
        case Button1:
            return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        case Button2:
            return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        case Button3:
            return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        default:
            return 0;
    }
}

constexpr int kDoubleClickSlop = 2;                  // half of SM_CXDOUBLECLK either way
constexpr std::uint32_t kTrayBackground = 0x3070B0;  // the icon's place, where its picture is clear

// The icon's picture scaled to the tray's square (nearest pixel) over the background.
std::vector<std::uint32_t> trayPicture(HICON icon) {
    std::vector<std::uint32_t> pixels(kTrayIconSize * kTrayIconSize, kTrayBackground);
    auto picture = icon ? icons::pictureOf(icon) : std::nullopt;
    if (!picture) return pixels;
    for (int y = 0; y < kTrayIconSize; ++y) {
        for (int x = 0; x < kTrayIconSize; ++x) {
            const std::uint32_t over =
                picture
                    ->pixels[static_cast<std::size_t>(y * picture->height / kTrayIconSize) * picture->width +
                             x * picture->width / kTrayIconSize];
            const unsigned alpha = over >> 24;
            std::uint32_t blended = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const unsigned top = over >> shift & 0xFF, under = kTrayBackground >> shift & 0xFF;
                blended |= ((top * alpha + under * (255 - alpha) + 127) / 255) << shift;
            }
            pixels[y * kTrayIconSize + x] = blended;
        }
    }
    return pixels;
}

}  // namespace

void X11Backend::trayIconsChanged(const std::vector<TrayIcon>& icons) {
    std::lock_guard guard(lock_);
    std::set<Window> kept;
    for (const TrayIcon& icon : icons) {
        if (icon.hidden) continue;
        Window id = 0;
        for (auto& [window, known] : trayWindows_) {
            if (known.hwnd == icon.hwnd && known.id == icon.id) id = window;
        }
        if (!id) {
            XSetWindowAttributes attributes{};
            attributes.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | ExposureMask;
            attributes.background_pixel = kTrayBackground;
            id = XCreateWindow(display_, root_, 0, 0, kTrayIconSize, kTrayIconSize, 0, depth_, InputOutput,
                               visual_, CWEventMask | CWBackPixel, &attributes);
            // A tray sizes its place for an icon by the window's size hints; without them it
            // gives it one pixel.
            XSizeHints hints{};
            hints.flags = PSize | PMinSize | PBaseSize;
            hints.width = hints.min_width = hints.base_width = kTrayIconSize;
            hints.height = hints.min_height = hints.base_height = kTrayIconSize;
            XSetWMNormalHints(display_, id, &hints);
            unsigned long info[2] = {0, kXembedMapped};  // XEmbed version 0, mapped once embedded
            XChangeProperty(display_, id, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(info), 2);
            TrayWindow& window = trayWindows_[id];
            window.hwnd = icon.hwnd;
            window.id = icon.id;
        }
        // The tooltip is the window's name, which trays show on hover.
        const std::string tip = toUtf8(icon.tip);
        XChangeProperty(display_, id, netWmName_, utf8String_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(tip.data()), static_cast<int>(tip.size()));
        TrayWindow& shown = trayWindows_[id];
        if (shown.picture.empty() || shown.icon != icon.icon) {
            shown.icon = icon.icon;
            shown.picture = trayPicture(icon.icon);
            putPixelsLocked(display_, visual_, depth_, id, shown.picture, kTrayIconSize, kTrayIconSize);
        }
        kept.insert(id);
    }
    for (auto it = trayWindows_.begin(); it != trayWindows_.end();) {
        if (kept.count(it->first)) {
            ++it;
        } else {
            XDestroyWindow(display_, it->first);
            it = trayWindows_.erase(it);
        }
    }
    dockTrayIconsLocked();
    XFlush(display_);
}

void X11Backend::dockTrayIconsLocked() {
    const Window manager = XGetSelectionOwner(display_, traySelection_);
    if (manager == None) return;
    for (auto& [id, icon] : trayWindows_) {
        if (icon.docked) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = manager;
        event.xclient.message_type = trayOpcode_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = kSystemTrayRequestDock;
        event.xclient.data.l[2] = static_cast<long>(id);
        XSendEvent(display_, manager, False, NoEventMask, &event);
        icon.docked = true;
    }
}

bool X11Backend::handleTrayEvent(const XEvent& event) {
    if (event.type == ClientMessage && event.xclient.window == root_ &&
        event.xclient.message_type == manager_) {
        // A tray manager started: every icon asks it again.
        if (static_cast<Atom>(event.xclient.data.l[1]) != traySelection_) return true;
        std::lock_guard guard(lock_);
        for (auto& [id, icon] : trayWindows_) icon.docked = false;
        dockTrayIconsLocked();
        XFlush(display_);
        return true;
    }
    if (event.type == Expose) {
        std::lock_guard guard(lock_);
        auto it = trayWindows_.find(event.xexpose.window);
        if (it == trayWindows_.end()) return false;
        putPixelsLocked(display_, visual_, depth_, it->first, it->second.picture, kTrayIconSize,
                        kTrayIconSize);
        return true;
    }
    if (event.type != ButtonPress && event.type != ButtonRelease) return false;
    const XButtonEvent& b = event.xbutton;
    TrayWindow icon{};
    bool doubleClick = false;
    const Time doubleClickTime = GetDoubleClickTime();
    {
        std::lock_guard guard(lock_);
        auto it = trayWindows_.find(b.window);
        if (it == trayWindows_.end()) return false;
        icon = it->second;
        // A second press of the same button on the same icon, soon and near, is a double click.
        if (event.type == ButtonPress) {
            TrayClick& last = lastTrayClick_;
            doubleClick = last.window == b.window && last.button == b.button &&
                          b.time - last.time <= doubleClickTime &&
                          std::abs(b.x_root - last.at.x) <= kDoubleClickSlop &&
                          std::abs(b.y_root - last.at.y) <= kDoubleClickSlop;
            last =
                doubleClick ? TrayClick{} : TrayClick{b.window, b.button, b.time, POINT{b.x_root, b.y_root}};
        }
    }
    UINT message = trayButtonMessage(b.button, event.type == ButtonPress);
    if (message && doubleClick) message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
    if (!message) return true;
    // The pointer is on the tray, where the icon's menu opens: no window of ours saw it go there.
    nulldisplay::placePointer(b.x_root, b.y_root);
    nulldisplay::sendTrayMouse(icon.hwnd, icon.id, message);
    return true;
}

}  // namespace hv::win32::x11display
