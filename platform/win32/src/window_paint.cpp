// The update region of each window and the WM_PAINT it causes. The region is kept exactly (not
// as its bounding box); WM_PAINT is there while it is not empty, until the window validates it.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/internal/window_paint.h>
#include <win32/winerror.h>

namespace hv::win32::user {
namespace {

RECT clientArea(const Window& window) {
    return RECT{0, 0, window.client.right - window.client.left, window.client.bottom - window.client.top};
}

void clearUpdateLocked(Window& window) {
    if (!window.updatePending) return;
    window.updatePending = false;
    window.erasePending = false;
    window.update.clear();
    --window.queue->paintWindows;
}

}  // namespace

void invalidateLocked(Window& window, const RECT* rect, bool erase, bool withChildren) {
    if (window.messageOnly || !window.isAlive() || !isVisibleLocked(window)) return;
    RECT area = clientArea(window);
    RECT r = area;
    if (rect && !IntersectRect(&r, rect, &area)) return;
    if (IsRectEmpty(&r)) return;
    window.update.add(r);
    if (!window.updatePending) {
        window.updatePending = true;
        ++window.queue->paintWindows;
        window.queue->wakeLocked(QS_PAINT);
    }
    if (erase) window.erasePending = true;
    if (withChildren && !(window.style & WS_CLIPCHILDREN)) {
        for (auto& child : window.children) {
            RECT overlap;
            if (!IntersectRect(&overlap, &r, &child->rect)) continue;
            OffsetRect(&overlap, -child->client.left, -child->client.top);
            invalidateLocked(*child, &overlap, erase, true);
        }
    }
}

void validateLocked(Window& window, const RECT* rect) {
    if (!window.updatePending) return;
    if (!rect) {
        clearUpdateLocked(window);
        return;
    }
    window.update.subtract(*rect);
    if (window.update.empty()) clearUpdateLocked(window);
}

void validateTreeLocked(Window& window) {
    clearUpdateLocked(window);
    for (auto& child : window.children) validateTreeLocked(*child);
}

HWND findPaintWindowLocked(ThreadQueue& queue, HWND filter) {
    if (queue.paintWindows <= 0) return nullptr;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return nullptr;
    std::shared_ptr<Window> scope = filter ? findWindowLocked(filter) : nullptr;
    for (auto& w : allWindowsLocked()) {
        if (w->queue.get() != &queue || !w->updatePending || !isVisibleLocked(*w)) continue;
        if (scope && w != scope && !isDescendantLocked(*scope, *w)) continue;
        return w->hwnd;
    }
    return nullptr;
}

}  // namespace hv::win32::user

namespace hv::win32 {

bool takeFramePaint(HWND hwnd) {
    user::Guard guard(user::stateLock());
    auto window = user::findWindowLocked(hwnd);
    if (!window || !window->ncPaintPending) return false;
    window->ncPaintPending = false;
    return true;
}

bool takeWindowUpdate(HWND hwnd, RectRegion* area, bool* erase) {
    user::Guard guard(user::stateLock());
    auto window = user::findWindowLocked(hwnd);
    if (!window) return false;
    if (area) *area = window->update;
    if (erase) *erase = window->updatePending && window->erasePending;
    user::clearUpdateLocked(*window);
    return true;
}

}  // namespace hv::win32

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Guard guard(stateLock());
    if (!hwnd) {
        for (auto& w : topLevelWindowsLocked()) invalidateLocked(*w, nullptr, erase, true);
        return TRUE;
    }
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    invalidateLocked(*window, rect, erase, true);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    validateLocked(*window, rect);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Guard guard(stateLock());
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    if (rect) *rect = window->update.bounds();
    return window->updatePending ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    auto paintNow = [hwnd]() -> LRESULT {
        std::vector<std::shared_ptr<Window>> pending;
        {
            Guard guard(stateLock());
            auto window = windowOrError(hwnd);
            if (!window) return FALSE;
            for (auto& w : allWindowsLocked()) {
                if ((w == window || isDescendantLocked(*window, *w)) && w->updatePending &&
                    isVisibleLocked(*w) && w->tid == window->tid) {
                    pending.push_back(w);
                }
            }
        }
        for (auto& w : pending) callWindow(w, WM_PAINT, 0, 0);
        return TRUE;
    };
    LRESULT result = 0;
    return runOnWindowThread(hwnd, paintNow, INFINITE, &result) && result ? TRUE : FALSE;
}

}  // extern "C"
