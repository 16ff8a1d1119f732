// The X11 display backend: one connection shared by the threads that change windows and the
// thread that reads the server's events. Every Xlib call holds `lock`; no Win32 call is made
// while it is held (the window functions take their own lock and may call back here).
#pragma once

#include "x11_display_lock.h"
#include "x11_frame.h"
#include "x11_menu_font.h"

#include <win32/internal/display_backend.h>
#include <win32/internal/window_surface.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace hv::win32::x11display {

class X11PopupMenu;
class X11MessageBox;

// A window of ours drawn without a Win32 window (menus, message boxes): the event thread hands
// it the server's events for its X window, with the backend's lock held.
class XEventSink {
public:
    virtual ~XEventSink() = default;
    virtual void handleLocked(const XEvent& event) = 0;
};

// What the backend keeps of one window of ours that has an X window.
struct XWindowRecord {
    Window id = 0;
    HWND parent = nullptr;  // the Win32 parent for a child window, else null
    RECT place{};           // client area: in screen coordinates, or in the parent's client area
    RECT shown{};           // the X window: the client area and the frame parts we draw, same coordinates
    POINT clientAt{};       // the client area's corner in the X window
    Window client = 0;      // the client area's own X window inside a frame of ours (0: none)
    Window clientWindow() const { return client ? client : id; }
    std::vector<std::uint32_t> frame;  // the frame parts' pixels, X window sized (empty: no frame)
    bool mapped = false;
    bool iconic = false;  // an icon of the window manager's
    // We asked the window manager for an icon and its answer has not come yet; and the program
    // restored the window meanwhile, so that answer, when it comes, is one we already overrode.
    bool iconifyAsked = false;
    bool restoredSinceAsked = false;
    // The manager made the shown window an icon by itself, and the minimise posted for it has not
    // reached the window yet: until it does, the window's state still reads shown and must not
    // be taken for a restore.
    bool minimiseUnheard = false;
    // The request serials of our last minimise, and of our last minimise or restore: a state the
    // manager set before the server took the latter is one that request supersedes.
    unsigned long iconifyRequest = 0;
    unsigned long stateRequest = 0;
    std::string title;
    std::pair<HICON, HICON> icons{};  // big and small, as _NET_WM_ICON shows them
    bool layered = false;
    Visual* visual = nullptr;  // the default one, or the 32-bit one of a composited layered window
    int depth = 0;
    GC gc = nullptr;  // for a visual of another depth than the screen's
    Colormap colormap = None;
    std::vector<unsigned char> shape;  // the opaque pixels' bits a layered window was last cut to
    LONG style = 0;
    XShmSegmentInfo shm{};  // the shared segment of large puts (shmaddr null until needed)
    XImage* shmImage = nullptr;
    std::shared_ptr<Surface> surface;
};

class X11Backend final : public DisplayBackend {
public:
    explicit X11Backend(Display* display);
    ~X11Backend() override;

    std::vector<DisplayMonitor> monitors() override;
    void windowChanged(HWND hwnd) override;
    void windowDestroyed(HWND hwnd) override;
    std::unique_ptr<PopupMenuSession> openPopupMenu(const PopupMenuRequest& request) override;
    void trayIconsChanged(const std::vector<TrayIcon>& icons) override;
    void captureChanged(HWND hwnd) override;
    void pointerWarped(POINT screen) override;
    void cursorChanged(HCURSOR cursor, bool shown) override;
    void foregroundChanged(HWND hwnd) override;
    int showMessageBox(const std::u16string& text, const std::u16string& caption, HWND owner,
                       const std::vector<int>& buttons, int defaultButton) override;
    int menuTextWidth(std::u16string_view text) override;

    Window windowOf(HWND hwnd);
    // How often the event thread has woken from its wait for the server; for tests.
    unsigned long eventThreadWakes() const { return eventThreadWakes_.load(std::memory_order_relaxed); }
    // Puts the event in the connection's queue behind the socket's back, as another thread's
    // call that read it past a reply does; for tests.
    void queueUnseen(const XEvent& event);

private:
    friend class X11PopupMenu;
    friend class X11MessageBox;
    // Win32 state of a window, read before taking `lock`.
    struct Snapshot;
    void applyLocked(HWND hwnd, const Snapshot& s);
    void putLocked(XWindowRecord& record, const RECT* area);
    void putFrameLocked(XWindowRecord& record, const RECT* area);
    void releaseShmLocked(XWindowRecord& record);
    void forgetRecordLocked(XWindowRecord& record);
    void setWmPropertiesLocked(XWindowRecord& record, const Snapshot& s, bool created);
    void setIconLocked(XWindowRecord& record);
    void placeClientWindowLocked(XWindowRecord& record, const RECT& client);
    void iconifyLocked(XWindowRecord& record);
    static bool overrideRedirect(const Snapshot& s);
    bool compositorRunningLocked();
    void shapeFromAlphaLocked(XWindowRecord& record, const Surface& surface);
    bool windowManagerRunningLocked();
    void handleWmState(Window id, unsigned long serial);
    void readMonitorsLocked();
    HWND hwndOfLocked(Window id) const;
    void eventLoop();
    void handleEvent(XEvent& event);
    void handleKeyboardGroup();
    void handlePointer(const XEvent& event);
    void handleKey(const XKeyEvent& event, bool down);
    void focusLocked(Window id);
    void raisePopupsLocked();
    void dockTrayIconsLocked();
    bool handleTrayEvent(const XEvent& event);
    Cursor cursorFor(HCURSOR cursor, bool shown);

    Display* display_;
    Window root_;
    Visual* visual_;
    int depth_;
    Visual* argbVisual_ = nullptr;  // a 32-bit TrueColor visual with alpha, when the server has one
    Atom compositorSelection_;
    bool shmUsable_ = false;
    int xkbEvent_ = -1;
    int randrEvent_ = -1;
    Atom wmProtocols_, wmDelete_, wmState_, wmChangeState_, supportingWmCheck_, netWmName_, netWmIcon_,
        utf8String_, motifHints_, netWorkarea_, xkbRulesNames_;
    DisplayLock lock_;
    std::atomic<bool> managed_{false};  // a window manager runs (and draws the frames)
    MenuFont font_;                     // the text of the menus and frames we draw
    std::map<HWND, XWindowRecord> windows_;
    std::vector<DisplayMonitor> monitors_;
    std::string keyboardLayouts_;  // the server's layout list ("us,de"), to see changes
    int keyboardGroup_ = 0;
    HWND foreground_ = nullptr;  // gets the keyboard focus once the server shows it
    Cursor cursor_ = None;       // the shape over all our windows (None: the server's arrow)
    Cursor invisibleCursor_ = None;
    // The notification-area icons, each in a small window a tray manager embeds.
    struct TrayWindow {
        HWND hwnd;
        UINT id;
        bool docked = false;
        HICON icon = nullptr;
        std::vector<std::uint32_t> picture;  // what the icon's window shows
    };
    std::map<Window, TrayWindow> trayWindows_;
    struct TrayClick {
        Window window = 0;
        unsigned button = 0;
        Time time = 0;
        POINT at{};
    };
    TrayClick lastTrayClick_;               // the press a second one makes a double click of
    std::map<Window, XEventSink*> popups_;  // open menus and message boxes by their X window
    Atom trayOpcode_, traySelection_, manager_, xembedInfo_;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned long> eventThreadWakes_{0};
    std::thread events_;
};

}  // namespace hv::win32::x11display
