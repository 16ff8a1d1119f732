// The null display backend: monitors a test can set, and no screen to update.
#include "null_backend_menus.h"
#include "window_state.h"

#include <win32/internal/display_backend.h>
#include <win32/internal/null_display.h>

#include <algorithm>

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

// Guarded by the window lock; never destroyed, so late calls at exit still find them.
Backends& backends() {
    static auto* b = new Backends;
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

void setDisplayBackend(std::shared_ptr<DisplayBackend> backend) {
    user::Guard guard(user::stateLock());
    backends().installed = std::move(backend);
}

namespace nulldisplay {

void setMonitors(std::vector<DisplayMonitor> monitors) {
    std::vector<HWND> tops;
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
        for (auto& w : user::topLevelWindowsLocked()) tops.push_back(w->hwnd);
    }
    // Every top-level window hears of the new layout: 32 bits per pixel, the primary screen's size.
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    for (HWND hwnd : tops) SendNotifyMessageW(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(cx, cy));
}

}  // namespace nulldisplay

namespace user {

void notifyWindowChanged(HWND hwnd) {
    currentBackend()->windowChanged(hwnd);
}
void notifyWindowDestroyed(HWND hwnd) {
    currentBackend()->windowDestroyed(hwnd);
}
std::unique_ptr<PopupMenuSession> openPopupMenuOnDisplay(const PopupMenuRequest& request) {
    return currentBackend()->openPopupMenu(request);
}
void notifyTrayIconsChanged(const std::vector<TrayIcon>& icons) {
    currentBackend()->trayIconsChanged(icons);
}

}  // namespace user
}  // namespace hv::win32
