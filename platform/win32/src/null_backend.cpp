// The null display backend: monitors a test can set, and no screen to update.
#include "null_backend_menus.h"
#include "window_state.h"

#include <win32/internal/display_backend.h>
#include <win32/internal/null_display.h>
#include <win32/internal/x11_display.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace hv::win32 {
namespace {

std::vector<DisplayMonitor> defaultMonitors() {
    return {DisplayMonitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}}};
}

class NullBackend final : public DisplayBackend {
public:
    std::vector<DisplayMonitor> monitors() override { return monitors_; }
    std::unique_ptr<PopupMenuSession> openPopupMenu(const PopupMenuRequest& request) override {
        return nulldisplay::openPopupMenu(request);
    }
    std::vector<DisplayMonitor> monitors_ = defaultMonitors();
};

struct Backends {
    std::shared_ptr<NullBackend> null = std::make_shared<NullBackend>();
    std::shared_ptr<DisplayBackend> installed;
};

// Guarded by the window lock; never destroyed, so late calls at exit still find them. The
// environment's choice is made once, before anything can install another backend.
Backends& backends() {
    static auto* b = new Backends;
    static std::once_flag chosen;
    std::call_once(chosen, [] { b->installed = x11display::fromEnvironment(); });
    return *b;
}

std::shared_ptr<DisplayBackend> currentBackend() {
    user::Guard guard(user::stateLock());
    auto& b = backends();
    return b.installed ? b.installed : std::static_pointer_cast<DisplayBackend>(b.null);
}

}  // namespace

DisplayBackend& displayBackend() {
    auto& b = backends();
    return b.installed ? *b.installed : static_cast<DisplayBackend&>(*b.null);
}

std::string missingDisplay() {
    if (backends().installed) return {};
    const char* forced = std::getenv("HV_DISPLAY");
    if (forced && std::strcmp(forced, "null") == 0) return {};
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "DISPLAY is not set";
    return std::string("cannot open display \"") + name + "\"";
}

void setDisplayBackend(std::shared_ptr<DisplayBackend> backend) {
    {
        user::Guard guard(user::stateLock());
        backends().installed.swap(backend);
    }
    // The old backend goes here, without the lock: its event thread may be waiting for it.
    backend.reset();
}

namespace nulldisplay {

void setMonitors(std::vector<DisplayMonitor> monitors) {
    {
        user::Guard guard(user::stateLock());
        auto& current = backends().null->monitors_;
        auto next = monitors.empty() ? defaultMonitors() : std::move(monitors);
        const bool same = next.size() == current.size() &&
                          std::equal(next.begin(), next.end(), current.begin(), [](auto& a, auto& b) {
                              return EqualRect(&a.rect, &b.rect) && EqualRect(&a.work, &b.work);
                          });
        current = std::move(next);
        if (same) return;
    }
    user::broadcastDisplayChange();
}

}  // namespace nulldisplay

namespace user {

// Every top-level window hears of the new layout: 32 bits per pixel, the primary screen's size.
void broadcastDisplayChange() {
    std::vector<HWND> tops;
    {
        Guard guard(stateLock());
        for (auto& w : topLevelWindowsLocked()) tops.push_back(w->hwnd);
    }
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    for (HWND hwnd : tops) SendNotifyMessageW(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(cx, cy));
}

void notifyWindowChanged(HWND hwnd) {
    currentBackend()->windowChanged(hwnd);
}
void notifyWindowDestroyed(HWND hwnd) {
    currentBackend()->windowDestroyed(hwnd);
}
std::unique_ptr<PopupMenuSession> openPopupMenuOnDisplay(const PopupMenuRequest& request) {
    return currentBackend()->openPopupMenu(request);
}
int showMessageBoxOnDisplay(const std::u16string& text, const std::u16string& caption, HWND owner,
                            const std::vector<int>& buttons, int defaultButton) {
    return currentBackend()->showMessageBox(text, caption, owner, buttons, defaultButton);
}
void notifyCaptureChanged(HWND hwnd) {
    currentBackend()->captureChanged(hwnd);
}
void notifyPointerWarped(POINT screen) {
    currentBackend()->pointerWarped(screen);
}
void notifyCursorChanged(HCURSOR cursor, bool shown) {
    currentBackend()->cursorChanged(cursor, shown);
}
void notifyForegroundChanged(HWND hwnd) {
    currentBackend()->foregroundChanged(hwnd);
}
void notifyTrayIconsChanged(const std::vector<TrayIcon>& icons) {
    currentBackend()->trayIconsChanged(icons);
}

}  // namespace user
}  // namespace hv::win32
