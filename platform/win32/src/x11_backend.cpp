// The X11 backend's windows: each window of ours with a framebuffer gets an X window over its
// client area (the window manager, when one runs, draws the frame around a top-level one), and
// the framebuffer is put on it straight from the DIB memory, through a shared segment when large.
#include "x11_backend.h"

#include "window_state.h"
#include "x11_pixels.h"
#include "x11_popup_menu.h"

#include <win32/internal/icon_pictures.h>
#include <win32/internal/menu_bar.h>
#include <win32/internal/text.h>
#include <win32/internal/window_surface.h>
#include <win32/internal/x11_display.h>
#include <win32/winuser.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hv::win32::x11display {
namespace {

// Puts at least this many bytes go through a shared segment; smaller ones are cheaper as a request.
constexpr std::size_t kShmThreshold = 64 * 1024;

std::atomic<bool> sawXError{false};

// Xlib's own handler ends the process; a window that vanished under us is not worth that.
int quietErrorHandler(Display*, XErrorEvent*) {
    sawXError = true;
    return 0;
}

struct MotifWmHints {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kMotifDecorationsFlag = 2;
// What our windows and their client windows hear of the pointer, the keys and exposures.
constexpr long kWindowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                               EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask;

}  // namespace

struct X11Backend::Snapshot {
    bool exists = false;
    bool visible = false;
    bool iconic = false;
    HWND parent = nullptr;
    HWND owner = nullptr;
    RECT place{};
    RECT shown{};  // the X window: place grown by the frame parts we draw
    FrameLook look;
    LONG style = 0;
    LONG exStyle = 0;
    std::string title;
    std::pair<HICON, HICON> icons{};  // big, small: the window's own, else its class's
    std::shared_ptr<Surface> surface;
};

// Captionless popups of an owner (menus, tips) are placed and stacked by us alone.
bool X11Backend::overrideRedirect(const Snapshot& s) {
    return !s.parent && (s.style & WS_POPUP) && !(s.style & WS_CAPTION) && s.owner;
}

X11Backend::X11Backend(Display* display)
    : display_(display),
      root_(DefaultRootWindow(display)),
      visual_(DefaultVisual(display, DefaultScreen(display))),
      depth_(DefaultDepth(display, DefaultScreen(display))) {
    XSetErrorHandler(quietErrorHandler);
    auto atom = [&](const char* name) { return XInternAtom(display_, name, False); };
    wmProtocols_ = atom("WM_PROTOCOLS");
    wmDelete_ = atom("WM_DELETE_WINDOW");
    netWmName_ = atom("_NET_WM_NAME");
    netWmIcon_ = atom("_NET_WM_ICON");
    wmState_ = atom("WM_STATE");
    wmChangeState_ = atom("WM_CHANGE_STATE");
    supportingWmCheck_ = atom("_NET_SUPPORTING_WM_CHECK");
    utf8String_ = atom("UTF8_STRING");
    motifHints_ = atom("_MOTIF_WM_HINTS");
    netWorkarea_ = atom("_NET_WORKAREA");
    xkbRulesNames_ = atom("_XKB_RULES_NAMES");
    trayOpcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    traySelection_ = atom(("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display))).c_str());
    manager_ = atom("MANAGER");
    xembedInfo_ = atom("_XEMBED_INFO");

    compositorSelection_ = atom(("_NET_WM_CM_S" + std::to_string(DefaultScreen(display))).c_str());
    XVisualInfo argb{};
    if (XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &argb)) argbVisual_ = argb.visual;

    int major = 0, minor = 0;
    Bool pixmaps = False;
    shmUsable_ = XShmQueryVersion(display_, &major, &minor, &pixmaps);

    int xkbOpcode = 0, xkbError = 0;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &xkbOpcode, &xkbEvent_, &xkbError, &major, &minor)) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display_, True, &supported);  // held keys repeat without releases
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbStateNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbStateNotifyMask);
    } else {
        xkbEvent_ = -1;
    }
    int randrError = 0;
    if (XRRQueryExtension(display_, &randrEvent_, &randrError)) {
        XRRSelectInput(display_, root_,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        randrEvent_ = -1;
    }
    // _NET_WORKAREA and the keyboard's names; monitors a client defines show only as a root reconfigure.
    XSelectInput(display_, root_, PropertyChangeMask | StructureNotifyMask);
    readMonitorsLocked();
    managed_ = windowManagerRunningLocked();
    XSync(display_, False);

    lock_.watch(display_);
    events_ = std::thread([this] { eventLoop(); });
}

X11Backend::~X11Backend() {
    stopping_ = true;
    lock_.wake();
    if (events_.joinable()) events_.join();
    {
        std::lock_guard guard(lock_);
        for (auto& [hwnd, record] : windows_) {
            forgetRecordLocked(record);
            XDestroyWindow(display_, record.id);
        }
        windows_.clear();
        for (auto& [id, icon] : trayWindows_) XDestroyWindow(display_, id);
        trayWindows_.clear();
        if (cursor_ != None && cursor_ != invisibleCursor_) XFreeCursor(display_, cursor_);
        if (invisibleCursor_ != None) XFreeCursor(display_, invisibleCursor_);
        XSync(display_, False);
    }
    lock_.watch(nullptr);
    XCloseDisplay(display_);
}

std::vector<DisplayMonitor> X11Backend::monitors() {
    std::lock_guard guard(lock_);
    return monitors_;
}

void X11Backend::readMonitorsLocked() {
    std::vector<DisplayMonitor> found;
    int count = 0;
    if (randrEvent_ >= 0) {
        if (XRRMonitorInfo* info = XRRGetMonitors(display_, root_, True, &count)) {
            for (int i = 0; i < count; ++i) {
                DisplayMonitor m;
                m.rect = RECT{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
                m.work = m.rect;
                // The primary monitor comes first.
                if (info[i].primary)
                    found.insert(found.begin(), m);
                else
                    found.push_back(m);
            }
            XRRFreeMonitors(info);
        }
    }
    if (found.empty()) {
        const int screen = DefaultScreen(display_);
        RECT all{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
        found.push_back(DisplayMonitor{all, all});
    }
    // A window manager publishes the work area of the desktop; each monitor keeps its share of it.
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root_, netWorkarea_, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data && format == 32 && items >= 4) {
        auto* v = reinterpret_cast<long*>(data);
        RECT work{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                  static_cast<LONG>(v[1] + v[3])};
        for (auto& m : found) {
            RECT part;
            if (IntersectRect(&part, &m.rect, &work)) m.work = part;
        }
    }
    if (data) XFree(data);
    monitors_ = std::move(found);
}

Window X11Backend::windowOf(HWND hwnd) {
    std::lock_guard guard(lock_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second.clientWindow();
}

HWND X11Backend::hwndOfLocked(Window id) const {
    for (auto& [hwnd, record] : windows_) {
        if (record.id == id || record.client == id) return hwnd;
    }
    return nullptr;
}

void X11Backend::windowChanged(HWND hwnd) {
    Snapshot s;
    s.surface = windowSurface(hwnd);
    s.exists = IsWindow(hwnd) && s.surface;
    if (!s.exists) return;
    s.style = static_cast<LONG>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    s.exStyle = static_cast<LONG>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    s.parent = (s.style & WS_CHILD) ? GetAncestor(hwnd, GA_PARENT) : nullptr;
    s.owner = (s.style & WS_CHILD) ? nullptr : GetWindow(hwnd, GW_OWNER);
    s.visible = s.parent ? (s.style & WS_VISIBLE) != 0 : IsWindowVisible(hwnd) != FALSE;
    s.iconic = IsIconic(hwnd) != FALSE;
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    if (s.parent) {
        POINT parentOrigin{0, 0};
        ClientToScreen(s.parent, &parentOrigin);
        origin.x -= parentOrigin.x;
        origin.y -= parentOrigin.y;
    }
    s.place = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    s.shown = s.place;
    if (!s.parent) {
        // The menu bar is a strip of ours above the client area.
        const RECT bar = menus::menuBarRect(hwnd);
        if (!IsRectEmpty(&bar)) {
            UnionRect(&s.shown, &s.place, &bar);
            s.look.barRect = bar;
            s.look.bar = menus::layoutMenuBar(
                GetMenu(hwnd), bar, [this](std::u16string_view text) { return menuTextWidth(text); });
            s.look.openBarItem = menus::openMenuBarItem(hwnd);
        }
        // With no window manager (and for windows no manager sees) the whole frame is ours to draw.
        RECT outer{};
        GetWindowRect(hwnd, &outer);
        if ((!managed_ || overrideRedirect(s)) && !s.iconic && !EqualRect(&outer, &s.place)) {
            s.shown = outer;
            s.look.ownFrame = true;
            const user::CaptionLayout caption = user::captionLayout(hwnd);
            s.look.caption = caption.caption;
            s.look.close = caption.close;
            s.look.maximize = caption.maximize;
            s.look.minimize = caption.minimize;
            s.look.canMaximize = s.style & WS_MAXIMIZEBOX;
            s.look.canMinimize = s.style & WS_MINIMIZEBOX;
        }
    }
    // The frame's drawing is in the X window's coordinates.
    s.look.width = s.shown.right - s.shown.left;
    s.look.height = s.shown.bottom - s.shown.top;
    s.look.client = s.place;
    OffsetRect(&s.look.client, -s.shown.left, -s.shown.top);
    OffsetRect(&s.look.barRect, -s.shown.left, -s.shown.top);
    for (auto& item : s.look.bar) OffsetRect(&item.rect, -s.shown.left, -s.shown.top);
    for (RECT* r : {&s.look.caption, &s.look.close, &s.look.maximize, &s.look.minimize})
        OffsetRect(r, -s.shown.left, -s.shown.top);
    WCHAR text[256]{};
    GetWindowTextW(hwnd, text, 256);
    s.title = toUtf8(std::u16string_view(text));
    s.look.title = text;
    {
        user::Guard guard(user::stateLock());
        if (auto window = user::findWindowLocked(hwnd)) {
            s.icons.first = window->bigIcon ? window->bigIcon : window->cls ? window->cls->icon : nullptr;
            s.icons.second = window->smallIcon ? window->smallIcon
                             : window->cls     ? window->cls->iconSmall
                                               : nullptr;
        }
    }
    // A child goes inside its parent's X window, and an owned window names its owner's.
    for (HWND needed : {s.parent, s.owner}) {
        if (needed && !windowOf(needed)) windowChanged(needed);
    }
    std::lock_guard guard(lock_);
    applyLocked(hwnd, s);
}

void X11Backend::applyLocked(HWND hwnd, const Snapshot& s) {
    Window parentId = root_;
    RECT shown = s.shown;
    if (s.parent) {
        auto it = windows_.find(s.parent);
        if (it == windows_.end()) return;  // the parent has no framebuffer: nothing to show in
        parentId = it->second.clientWindow();
    }
    const int width = std::max<int>(1, shown.right - shown.left);
    const int height = std::max<int>(1, shown.bottom - shown.top);
    auto [it, created] = windows_.try_emplace(hwnd);
    XWindowRecord& record = it->second;
    if (created) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = kWindowEvents | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
        attributes.background_pixmap = None;  // our own pixels, never a server fill first
        attributes.bit_gravity = NorthWestGravity;
        attributes.override_redirect = overrideRedirect(s);
        unsigned long mask = CWEventMask | CWBackPixmap | CWBitGravity | CWOverrideRedirect;
        // A layered window's alpha reaches the screen through a compositor and a 32-bit visual;
        // without a compositor its clear pixels are cut away by a shape (see putLocked).
        record.layered = !s.parent && (s.exStyle & WS_EX_LAYERED);
        record.visual = visual_;
        record.depth = depth_;
        if (record.layered && compositorRunningLocked() && argbVisual_) {
            record.visual = argbVisual_;
            record.depth = 32;
            record.colormap = XCreateColormap(display_, root_, argbVisual_, AllocNone);
            attributes.colormap = record.colormap;
            attributes.border_pixel = 0;
            mask |= CWColormap | CWBorderPixel;
        }
        record.id = XCreateWindow(display_, parentId, shown.left, shown.top, width, height, 0, record.depth,
                                  InputOutput, record.visual, mask, &attributes);
        if (record.depth != depth_) record.gc = XCreateGC(display_, record.id, 0, nullptr);
        record.parent = s.parent;
        record.place = s.place;
        record.shown = shown;
        if (cursor_ != None) XDefineCursor(display_, record.id, cursor_);
    } else if (!EqualRect(&record.shown, &shown)) {
        XMoveResizeWindow(display_, record.id, shown.left, shown.top, width, height);
        record.shown = shown;
    }
    record.clientAt = POINT{s.look.client.left, s.look.client.top};
    const RECT whole{0, 0, width, height};
    if (EqualRect(&s.look.client, &whole))
        record.frame.clear();
    else
        drawFrame(record.frame, s.look, font_);
    placeClientWindowLocked(record, s.look.client);
    record.surface = s.surface;
    if (!s.parent) setWmPropertiesLocked(record, s, created);
    record.place = s.place;
    const bool show = s.visible && !s.iconic && s.place.right > s.place.left && s.place.bottom > s.place.top;
    // A window manager keeps a minimised window as an icon; without one it is only hidden.
    if (!s.parent && s.visible && s.iconic && (record.iconic || windowManagerRunningLocked())) {
        record.minimiseUnheard = false;
        if (!record.iconic) iconifyLocked(record);
        XFlush(display_);
        return;
    }
    if (record.iconic && show && !record.minimiseUnheard) {
        record.iconic = false;
        record.restoredSinceAsked = record.iconifyAsked;
        record.stateRequest = NextRequest(display_);
        XMapRaised(display_, record.id);  // the window manager brings the icon back
        raisePopupsLocked();
    }
    if (show && !record.mapped) {
        XMapRaised(display_, record.id);
        raisePopupsLocked();
        record.mapped = true;
    } else if (!show && record.mapped) {
        XUnmapWindow(display_, record.id);
        record.mapped = false;
    }
    if (record.mapped) {
        putFrameLocked(record, nullptr);
        putLocked(record, nullptr);
    }
    XFlush(display_);
}

// A window with a frame of ours shows its client area in a child X window of its own, so the
// client area is one X window whatever frame is drawn around it (and children go into it).
void X11Backend::placeClientWindowLocked(XWindowRecord& record, const RECT& client) {
    const int width = std::max<int>(1, client.right - client.left);
    const int height = std::max<int>(1, client.bottom - client.top);
    if (record.frame.empty()) {
        if (record.client) XDestroyWindow(display_, record.client);
        record.client = 0;
        return;
    }
    if (record.client) {
        XMoveResizeWindow(display_, record.client, client.left, client.top, width, height);
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = kWindowEvents;
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.colormap = record.colormap;
    attributes.border_pixel = 0;
    unsigned long mask = CWEventMask | CWBackPixmap | CWBitGravity | CWBorderPixel;
    if (record.colormap != None) mask |= CWColormap;
    record.client = XCreateWindow(display_, record.id, client.left, client.top, width, height, 0,
                                  record.depth, InputOutput, record.visual, mask, &attributes);
    XMapWindow(display_, record.client);
}

void X11Backend::setWmPropertiesLocked(XWindowRecord& record, const Snapshot& s, bool created) {
    if (created || record.title != s.title) {
        record.title = s.title;
        XChangeProperty(display_, record.id, netWmName_, utf8String_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(s.title.data()),
                        static_cast<int>(s.title.size()));
        XStoreName(display_, record.id, s.title.c_str());
    }
    if (created || record.icons != s.icons) {
        record.icons = s.icons;
        setIconLocked(record);
    }
    if (!created && record.style == s.style && EqualRect(&record.place, &s.place)) return;
    record.style = s.style;
    if (created) {
        XSetWMProtocols(display_, record.id, &wmDelete_, 1);  // the close box asks; we answer with SC_CLOSE
        if (s.owner) {
            auto owner = windows_.find(s.owner);
            if (owner != windows_.end()) XSetTransientForHint(display_, record.id, owner->second.id);
        }
    }
    // The client area stays where Win32 placed it; a window without a sizing border keeps its size.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | PSize | PWinGravity;
    hints->x = s.shown.left;
    hints->y = s.shown.top;
    hints->width = s.shown.right - s.shown.left;
    hints->height = s.shown.bottom - s.shown.top;
    hints->win_gravity = StaticGravity;
    if (!(s.style & WS_THICKFRAME)) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = hints->width;
        hints->min_height = hints->max_height = hints->height;
    }
    XSetWMNormalHints(display_, record.id, hints);
    XFree(hints);
    MotifWmHints motif{kMotifDecorationsFlag, 0, (s.style & WS_CAPTION) == WS_CAPTION ? 1ul : 0ul, 0, 0};
    XChangeProperty(display_, record.id, motifHints_, motifHints_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&motif), 5);
}

// Asks the window manager to turn the window into an icon (ICCCM: WM_CHANGE_STATE to the root);
// a window not yet mapped starts as one.
void X11Backend::iconifyLocked(XWindowRecord& record) {
    record.iconic = true;
    record.iconifyAsked = true;
    record.restoredSinceAsked = false;
    record.stateRequest = record.iconifyRequest = NextRequest(display_);
    if (record.mapped) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = record.id;
        event.xclient.message_type = wmChangeState_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = IconicState;
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        return;
    }
    XWMHints* hints = XAllocWMHints();
    hints->flags = StateHint;
    hints->initial_state = IconicState;
    XSetWMHints(display_, record.id, hints);
    XFree(hints);
    XMapWindow(display_, record.id);
    record.mapped = true;
}

bool X11Backend::windowManagerRunningLocked() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool running = XGetWindowProperty(display_, root_, supportingWmCheck_, 0, 1, False, AnyPropertyType,
                                            &type, &format, &items, &after, &data) == Success &&
                         items > 0;
    if (data) XFree(data);
    return running;
}

// _NET_WM_ICON: each picture as its width, height and 0xAARRGGBB pixels, the big icon first.
void X11Backend::setIconLocked(XWindowRecord& record) {
    std::vector<long> data;
    const auto [big, small] = record.icons;
    for (HICON icon : {big, small != big ? small : nullptr}) {
        if (!icon) continue;
        auto picture = icons::pictureOf(icon);
        if (!picture) continue;
        data.push_back(picture->width);
        data.push_back(picture->height);
        data.insert(data.end(), picture->pixels.begin(), picture->pixels.end());
    }
    if (data.empty()) {
        XDeleteProperty(display_, record.id, netWmIcon_);
        return;
    }
    XChangeProperty(display_, record.id, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// What the server keeps for a window that goes: its shared segment and its own GC.
void X11Backend::forgetRecordLocked(XWindowRecord& record) {
    releaseShmLocked(record);
    if (record.gc) XFreeGC(display_, record.gc);
    if (record.colormap != None) XFreeColormap(display_, record.colormap);
    record.gc = nullptr;
    record.colormap = None;
}

void X11Backend::releaseShmLocked(XWindowRecord& record) {
    if (!record.shmImage) return;
    XShmDetach(display_, &record.shm);
    XSync(display_, False);
    record.shmImage->data = nullptr;
    XDestroyImage(record.shmImage);
    shmdt(record.shm.shmaddr);
    record.shmImage = nullptr;
    record.shm = XShmSegmentInfo{};
}

// Puts the framebuffer (or one rectangle of it) on the window.
void X11Backend::putLocked(XWindowRecord& record, const RECT* area) {
    if (!record.surface) return;
    std::lock_guard pixels(record.surface->lock);
    const Surface& surface = *record.surface;
    RECT all{0, 0, surface.width, surface.height};
    RECT part = all;
    if (area && !IntersectRect(&part, &all, area)) return;
    const int w = part.right - part.left;
    const int h = part.bottom - part.top;
    if (w <= 0 || h <= 0 || surface.pixels.size() < static_cast<std::size_t>(surface.width) * surface.height)
        return;
    if (record.layered && record.depth != 32) shapeFromAlphaLocked(record, surface);
    GC gc = record.gc ? record.gc : DefaultGC(display_, DefaultScreen(display_));
    const std::size_t bytes = static_cast<std::size_t>(surface.width) * surface.height * 4;
    if (shmUsable_ && bytes >= kShmThreshold) {
        if (record.shmImage &&
            (record.shmImage->width != surface.width || record.shmImage->height != surface.height))
            releaseShmLocked(record);
        if (!record.shmImage) {
            record.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (record.shm.shmid >= 0) {
                record.shm.shmaddr = static_cast<char*>(shmat(record.shm.shmid, nullptr, 0));
                record.shm.readOnly = True;
                sawXError = false;
                if (record.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &record.shm)) {
                    XSync(display_, False);
                    shmctl(record.shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
                    if (!sawXError) {
                        record.shmImage =
                            XShmCreateImage(display_, record.visual, record.depth, ZPixmap,
                                            record.shm.shmaddr, &record.shm, surface.width, surface.height);
                    }
                } else {
                    shmctl(record.shm.shmid, IPC_RMID, nullptr);
                }
                if (!record.shmImage) {
                    if (record.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(record.shm.shmaddr);
                    record.shm = XShmSegmentInfo{};
                    shmUsable_ = false;  // a server that cannot reach our memory (remote)
                }
            }
        }
        if (record.shmImage) {
            auto* target = reinterpret_cast<std::uint32_t*>(record.shmImage->data);
            for (int y = part.top; y < part.bottom; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * surface.width;
                std::memcpy(target + row + part.left, surface.pixels.data() + row + part.left, w * 4u);
            }
            XShmPutImage(display_, record.clientWindow(), gc, record.shmImage, part.left, part.top, part.left,
                         part.top, w, h, False);
            XSync(display_, False);  // the segment is ours to write again once the server has read it
            return;
        }
    }
    // 0xAARRGGBB in native byte order is what a 24-bit TrueColor ZPixmap holds: no conversion.
    XImage* image = XCreateImage(display_, record.visual, record.depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(surface.pixels.data())),
                                 surface.width, surface.height, 32, surface.width * 4);
    if (!image) return;
    XPutImage(display_, record.clientWindow(), gc, image, part.left, part.top, part.left, part.top, w, h);
    XFlush(display_);
    image->data = nullptr;  // the framebuffer is not Xlib's to free
    XDestroyImage(image);
}

// Puts the frame parts around the client area (those within the area, in X window coordinates).
void X11Backend::putFrameLocked(XWindowRecord& record, const RECT* area) {
    if (record.frame.empty()) return;
    const int width = record.shown.right - record.shown.left;
    const int height = record.shown.bottom - record.shown.top;
    const RECT client{record.clientAt.x, record.clientAt.y,
                      record.clientAt.x + (record.place.right - record.place.left),
                      record.clientAt.y + (record.place.bottom - record.place.top)};
    const RECT bands[] = {{0, 0, width, client.top},
                          {0, client.bottom, width, height},
                          {0, client.top, client.left, client.bottom},
                          {client.right, client.top, width, client.bottom}};
    for (RECT band : bands) {
        if (area && !IntersectRect(&band, &band, area)) continue;
        putPixelsLocked(display_, record.visual, record.depth, record.id, record.frame, width, height,
                        band.left, band.top, band.right, band.bottom, record.gc);
    }
}

int X11Backend::menuTextWidth(std::u16string_view text) {
    std::lock_guard guard(lock_);
    return font_.measure(text);
}

void X11Backend::windowDestroyed(HWND hwnd) {
    std::lock_guard guard(lock_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    forgetRecordLocked(it->second);
    // X destroys the child windows with their parent: forget them too.
    const Window id = it->second.id;
    XDestroyWindow(display_, id);
    windows_.erase(it);
    for (auto child = windows_.begin(); child != windows_.end();) {
        if (child->second.parent == hwnd) {
            forgetRecordLocked(child->second);
            child = windows_.erase(child);
        } else {
            ++child;
        }
    }
    XFlush(display_);
}

std::unique_ptr<PopupMenuSession> X11Backend::openPopupMenu(const PopupMenuRequest& request) {
    return std::make_unique<X11PopupMenu>(*this, request);
}

std::shared_ptr<DisplayBackend> open(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) return nullptr;
    return std::make_shared<X11Backend>(display);
}

std::shared_ptr<DisplayBackend> fromEnvironment() {
    const char* forced = std::getenv("HV_DISPLAY");
    if (forced && std::strcmp(forced, "null") == 0) return nullptr;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    return open(name);
}

void X11Backend::queueUnseen(const XEvent& event) {
    std::lock_guard guard(lock_);
    XEvent copy = event;
    XPutBackEvent(display_, &copy);
}

unsigned long windowOf(const DisplayBackend& backend, HWND hwnd) {
    auto* x11 = dynamic_cast<const X11Backend*>(&backend);
    return x11 ? const_cast<X11Backend*>(x11)->windowOf(hwnd) : 0;
}

unsigned long eventThreadWakes(const DisplayBackend& backend) {
    auto* x11 = dynamic_cast<const X11Backend*>(&backend);
    return x11 ? x11->eventThreadWakes() : 0;
}

void queueUnseen(DisplayBackend& backend, const _XEvent& event) {
    if (auto* x11 = dynamic_cast<X11Backend*>(&backend)) x11->queueUnseen(event);
}

}  // namespace hv::win32::x11display
