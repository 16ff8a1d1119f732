// Activation, keyboard focus, mouse capture and the foreground window. Each thread has its own
// active, focus and capture windows; the foreground window is one for the whole machine, kept
// in a small record beside the window index so every process can read it.
#include "window_index.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/internal/window_index.h>
#include <win32/winerror.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace hv::win32::user {

namespace {

struct Foreground {
    HWND window = nullptr;  // this process's foreground window, if it has it
    DWORD thread = 0;
};

Foreground& foreground() {
    static auto* f = new Foreground;
    return *f;
}

std::string foregroundFile() {
    return windowIndexFolder() + "/foreground";
}

std::vector<std::shared_ptr<Window>> topLevelsOfThreadLocked(DWORD tid) {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : topLevelWindowsLocked()) {
        if (w->tid == tid) out.push_back(w);
    }
    return out;
}

// Runs on a thread whose application lost the foreground to another thread or process.
void deactivateThreadApp(DWORD newThread) {
    auto queue = currentQueue();
    std::shared_ptr<Window> active;
    std::vector<std::shared_ptr<Window>> tops;
    {
        Guard guard(stateLock());
        if (foreground().thread == queue->tid) foreground() = Foreground{};
        active = findWindowLocked(queue->active);
        tops = topLevelsOfThreadLocked(queue->tid);
    }
    if (active) {
        callWindow(active, WM_NCACTIVATE, FALSE, 0);
        callWindow(active, WM_ACTIVATE, WA_INACTIVE, 0);
    }
    for (auto& w : tops) callWindow(w, WM_ACTIVATEAPP, FALSE, newThread);
}

void tellThreadItLostForeground(DWORD thread, DWORD newThread) {
    std::shared_ptr<ThreadQueue> queue;
    {
        Guard guard(stateLock());
        queue = queueOfThreadLocked(thread);
    }
    if (!queue) return;
    auto sent = std::make_shared<SentMessage>();
    sent->kind = SentMessage::Kind::Call;
    sent->call = [newThread] {
        deactivateThreadApp(newThread);
        return LRESULT{0};
    };
    deliverToQueue(queue, sent, INFINITE);
}

}  // namespace

void setForegroundRecord(HWND hwnd) {
    const std::string path = foregroundFile();
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return;
        out << std::hex << reinterpret_cast<std::uint64_t>(hwnd) << '\n';
    }
    std::rename(temp.c_str(), path.c_str());
}

HWND foregroundRecord() {
    std::ifstream in(foregroundFile());
    std::uint64_t value = 0;
    if (!(in >> std::hex >> value)) return nullptr;
    return reinterpret_cast<HWND>(value);
}

HWND keyboardTargetLocked() {
    const Foreground& f = foreground();
    if (!f.window) return nullptr;
    auto queue = queueOfThreadLocked(f.thread);
    if (!queue) return nullptr;
    if (queue->focus && findWindowLocked(queue->focus)) return queue->focus;
    return queue->active ? queue->active : f.window;
}

void forgetWindowInputStateLocked(HWND hwnd) {
    if (foreground().window == hwnd) foreground() = Foreground{};
    forgetClickTrackingLocked(hwnd);
}

// Called on a thread whose foreground window another process took: runs the deactivation on
// the thread that had it.
void loseForegroundFromOtherProcess(HWND hwnd) {
    DWORD thread = 0;
    {
        Guard guard(stateLock());
        auto window = findWindowLocked(hwnd);
        if (window)
            thread = window->tid;
        else if (foreground().window == hwnd)
            thread = foreground().thread;
    }
    if (thread) tellThreadItLostForeground(thread, 0);
}

void activateOnOwner(HWND hwnd, bool fromClick) {
    auto queue = currentQueue();
    std::shared_ptr<Window> target;
    std::shared_ptr<Window> previous;
    HWND oldActive;
    Foreground oldForeground;
    {
        Guard guard(stateLock());
        if (hwnd) {
            target = findWindowLocked(hwnd);
            if (!target || target->tid != queue->tid || target->messageOnly) return;
            target = findWindowLocked(topLevelOfLocked(*target)->hwnd);
            hwnd = target->hwnd;
        }
        oldActive = queue->active;
        previous = findWindowLocked(oldActive);
        oldForeground = foreground();
    }
    const bool threadHadForeground = oldForeground.window && oldForeground.thread == queue->tid;
    if (hwnd && oldActive == hwnd && threadHadForeground) {
        Guard guard(stateLock());
        placeTopLevelLocked(target, HWND_TOP);
        return;
    }
    if (previous && oldActive != hwnd) {
        bool iconic;
        {
            Guard guard(stateLock());
            iconic = previous->style & WS_MINIMIZE;
        }
        callWindow(previous, WM_NCACTIVATE, FALSE, 0);
        callWindow(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, iconic ? 1 : 0),
                   reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd && !threadHadForeground) {
        if (oldForeground.window && oldForeground.thread != queue->tid) {
            tellThreadItLostForeground(oldForeground.thread, queue->tid);
        }
        HWND machine = foregroundRecord();
        if (machine && isRemoteHwnd(machine)) remote::notifyForegroundLost(machine);
    }
    std::vector<std::shared_ptr<Window>> tops;
    bool iconic = false;
    {
        Guard guard(stateLock());
        queue->active = hwnd;
        if (target && target->isAlive()) {
            placeTopLevelLocked(target, HWND_TOP);
            foreground() = Foreground{hwnd, queue->tid};
            iconic = target->style & WS_MINIMIZE;
        } else if (threadHadForeground) {
            foreground() = Foreground{};
        }
        tops = topLevelsOfThreadLocked(queue->tid);
    }
    if (hwnd) {
        setForegroundRecord(hwnd);
        notifyForegroundChanged(hwnd);
        if (!threadHadForeground) {
            for (auto& w : tops) callWindow(w, WM_ACTIVATEAPP, TRUE, oldForeground.thread);
        }
        callWindow(target, WM_NCACTIVATE, TRUE, 0);
        callWindow(target, WM_ACTIVATE, MAKEWPARAM(fromClick ? WA_CLICKACTIVE : WA_ACTIVE, iconic ? 1 : 0),
                   reinterpret_cast<LPARAM>(oldActive));
    } else if (threadHadForeground) {
        if (foregroundRecord() == oldForeground.window) setForegroundRecord(nullptr);
        for (auto& w : tops) callWindow(w, WM_ACTIVATEAPP, FALSE, 0);
    }
}

void releaseInputStateForDestroy(const std::shared_ptr<Window>& window) {
    auto queue = window->queue;
    std::shared_ptr<Window> focus;
    bool captureInside = false;
    bool activeIsThis;
    HWND next = nullptr;
    {
        Guard guard(stateLock());
        auto inside = [&](HWND hwnd) {
            auto w = findWindowLocked(hwnd);
            return w && (w == window || isDescendantLocked(*window, *w)) ? w : nullptr;
        };
        focus = inside(queue->focus);
        captureInside = inside(queue->capture) != nullptr;
        activeIsThis = queue->active == window->hwnd;
        if (activeIsThis) next = nextActiveWindowLocked(*window);
    }
    if (captureInside) ReleaseCapture();
    if (focus) {
        {
            Guard guard(stateLock());
            queue->focus = nullptr;
        }
        callWindow(focus, WM_KILLFOCUS, 0, 0);
    }
    if (activeIsThis) activateOnOwner(next, false);
}

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

HWND SetFocus(HWND hwnd) {
    auto queue = currentQueue();
    std::shared_ptr<Window> target;
    HWND top = nullptr;
    bool needActivate = false;
    {
        Guard guard(stateLock());
        if (hwnd) {
            target = windowOrError(hwnd);
            if (!target) return nullptr;
            if (target->tid != queue->tid || target->messageOnly) {
                setLastErrorInternal(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            if (target->style & WS_DISABLED) return nullptr;
            top = topLevelOfLocked(*target)->hwnd;
            needActivate = queue->active != top;
        }
    }
    if (needActivate) activateOnOwner(top, false);
    std::shared_ptr<Window> old;
    HWND oldHwnd;
    {
        Guard guard(stateLock());
        oldHwnd = queue->focus;
        if (oldHwnd == hwnd) return oldHwnd;
        old = findWindowLocked(oldHwnd);
        queue->focus = hwnd;
    }
    if (old) callWindow(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (target) {
        {
            Guard guard(stateLock());
            if (queue->focus != hwnd || !target->isAlive()) return oldHwnd;
        }
        callWindow(target, WM_SETFOCUS, reinterpret_cast<WPARAM>(oldHwnd), 0);
    }
    return oldHwnd;
}

HWND GetFocus() {
    Guard guard(stateLock());
    return currentQueueLocked()->focus;
}

HWND SetActiveWindow(HWND hwnd) {
    auto queue = currentQueue();
    HWND old;
    {
        Guard guard(stateLock());
        old = queue->active;
        if (hwnd) {
            auto window = windowOrError(hwnd);
            if (!window) return nullptr;
            if (window->tid != queue->tid) {
                setLastErrorInternal(ERROR_ACCESS_DENIED);
                return nullptr;
            }
        }
    }
    activateOnOwner(hwnd, false);
    return old;
}

HWND GetActiveWindow() {
    Guard guard(stateLock());
    return currentQueueLocked()->active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (isRemoteHwnd(hwnd)) return remote::setForeground(hwnd) ? TRUE : FALSE;
    HWND top;
    {
        Guard guard(stateLock());
        auto window = windowOrError(hwnd);
        if (!window) return FALSE;
        if (window->messageOnly) return TRUE;  // nothing to bring forward
        top = topLevelOfLocked(*window)->hwnd;
    }
    return runOnWindowThread(
               top,
               [top] {
                   activateOnOwner(top, false);
                   return LRESULT{TRUE};
               },
               INFINITE, nullptr)
               ? TRUE
               : FALSE;
}

HWND GetForegroundWindow() {
    HWND hwnd = foregroundRecord();
    if (!hwnd) return nullptr;
    if (isLocalHwnd(hwnd)) {
        Guard guard(stateLock());
        return findWindowLocked(hwnd) ? hwnd : nullptr;
    }
    if (isRemoteHwnd(hwnd)) return IsWindow(hwnd) ? hwnd : nullptr;
    return nullptr;
}

HWND SetCapture(HWND hwnd) {
    auto queue = currentQueue();
    std::shared_ptr<Window> old;
    HWND oldHwnd;
    {
        Guard guard(stateLock());
        auto window = windowOrError(hwnd);
        if (!window || window->tid != queue->tid) return nullptr;
        oldHwnd = queue->capture;
        queue->capture = hwnd;
        if (oldHwnd != hwnd) old = findWindowLocked(oldHwnd);
    }
    if (oldHwnd != hwnd) notifyCaptureChanged(hwnd);
    if (old) callWindow(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return oldHwnd;
}

BOOL ReleaseCapture() {
    auto queue = currentQueue();
    std::shared_ptr<Window> old;
    {
        Guard guard(stateLock());
        old = findWindowLocked(queue->capture);
        queue->capture = nullptr;
    }
    if (old) notifyCaptureChanged(nullptr);
    if (old) callWindow(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    Guard guard(stateLock());
    return currentQueueLocked()->capture;
}

}  // extern "C"
