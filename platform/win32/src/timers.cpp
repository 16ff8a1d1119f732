// Window and thread timers. An expired timer only marks itself pending: WM_TIMER is made when the
// thread looks at its queue and nothing else waits, once however many periods went by.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/internal/message_clock.h>
#include <win32/winerror.h>

#include <algorithm>
#include <ctime>

#include <sys/timerfd.h>

namespace hv::win32::user {
namespace {

struct Clock {
    bool manual = false;
    std::uint64_t manualNow = 0;
    UINT_PTR nextThreadTimerId = 0x7FF0;
};

Clock& messageClock() {
    static auto* c = new Clock;
    return *c;
}

std::uint64_t monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void armTimerFdLocked(ThreadQueue& queue) {
    std::uint64_t next = 0;
    if (!messageClock().manual) {
        for (const Timer& t : queue.timers) {
            if (!t.pending && (next == 0 || t.due < next)) next = t.due;
        }
    }
    if (next == queue.armedDue) return;  // already armed for it (or disarmed)
    queue.armedDue = next;
    itimerspec spec{};
    if (next) {
        spec.it_value.tv_sec = static_cast<time_t>(next / 1000u);
        spec.it_value.tv_nsec = static_cast<long>((next % 1000u) * 1000000u);
    }
    ::timerfd_settime(queue.timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

bool timerMatches(const Timer& t, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return t.hwnd == nullptr;
    if (t.hwnd == filter) return true;
    auto parent = findWindowLocked(filter);
    auto child = findWindowLocked(t.hwnd);
    return parent && child && isDescendantLocked(*parent, *child);
}

}  // namespace

std::uint64_t userClockMs() {
    Clock& c = messageClock();
    return c.manual ? c.manualNow : monotonicMs();
}

void refreshTimersLocked(ThreadQueue& queue) {
    const std::uint64_t now = userClockMs();
    bool expired = false;
    for (Timer& t : queue.timers) {
        if (!t.pending && t.due <= now) {
            t.pending = true;
            t.expiredAt = now;
            expired = true;
        }
    }
    if (expired) queue.changeBits |= QS_TIMER;
    armTimerFdLocked(queue);
}

void removeWindowTimersLocked(ThreadQueue& queue, HWND hwnd) {
    auto& timers = queue.timers;
    timers.erase(
        std::remove_if(timers.begin(), timers.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
        timers.end());
    armTimerFdLocked(queue);
}

bool isTimerProcRegisteredLocked(const ThreadQueue& queue, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    return std::any_of(queue.timers.begin(), queue.timers.end(),
                       [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

bool takeTimerMessageLocked(ThreadQueue& queue, HWND filter, UINT min, UINT max, bool remove, MSG* msg) {
    MSG probe{};
    probe.message = WM_TIMER;
    probe.hwnd = nullptr;
    if (!messageMatchesFilterLocked(probe, nullptr, min, max)) return false;
    Timer* best = nullptr;
    for (Timer& t : queue.timers) {
        if (!t.pending || !timerMatches(t, filter)) continue;
        if (!best || t.expiredAt < best->expiredAt) best = &t;
    }
    if (!best) return false;
    const std::uint64_t now = userClockMs();
    *msg = MSG{};
    msg->hwnd = best->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = best->id;
    msg->lParam = reinterpret_cast<LPARAM>(best->proc);
    msg->time = static_cast<DWORD>(now);
    if (remove) {
        best->pending = false;
        best->due = now + best->interval;
        armTimerFdLocked(queue);
    }
    return true;
}

}  // namespace hv::win32::user

namespace hv::win32 {

void useManualMessageClock(bool manual) {
    user::Guard guard(user::stateLock());
    auto& c = user::messageClock();
    if (manual && !c.manual) c.manualNow = user::monotonicMs();
    c.manual = manual;
    for (auto& queue : user::allQueuesLocked()) user::armTimerFdLocked(*queue);
}

void advanceMessageClock(DWORD milliseconds) {
    user::Guard guard(user::stateLock());
    auto& c = user::messageClock();
    if (!c.manual) return;
    c.manualNow += milliseconds;
    for (auto& queue : user::allQueuesLocked()) {
        UINT before = queue->changeBits;
        user::refreshTimersLocked(*queue);
        if ((queue->changeBits & QS_TIMER) && !(before & QS_TIMER)) queue->wakeLocked(QS_TIMER);
    }
}

}  // namespace hv::win32

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC timerProc) {
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    if (hwnd) {
        auto window = windowOrError(hwnd);
        if (!window) return 0;
        if (window->tid != queue->tid) {
            setLastErrorInternal(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const std::uint64_t due = userClockMs() + elapseMs;
    auto& timers = queue->timers;
    auto existing = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) {
        return t.hwnd == hwnd && t.id == idEvent && (hwnd || idEvent != 0);
    });
    UINT_PTR id = idEvent;
    if (existing != timers.end()) {
        existing->interval = elapseMs;
        existing->proc = timerProc;
        existing->due = due;
        existing->pending = false;
    } else {
        if (!hwnd) {
            // A thread timer gets an id of the system's choosing.
            auto& c = messageClock();
            auto inUse = [&](UINT_PTR candidate) {
                return std::any_of(timers.begin(), timers.end(),
                                   [&](const Timer& t) { return !t.hwnd && t.id == candidate; });
            };
            do {
                id = c.nextThreadTimerId++;
                if (c.nextThreadTimerId == 0) c.nextThreadTimerId = 0x7FF0;
            } while (id == 0 || inUse(id));
        }
        Timer timer;
        timer.hwnd = hwnd;
        timer.id = id;
        timer.interval = elapseMs;
        timer.proc = timerProc;
        timer.due = due;
        timers.push_back(timer);
    }
    armTimerFdLocked(*queue);
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    if (hwnd) {
        auto window = windowOrError(hwnd);
        if (!window) return FALSE;
        if (window->tid != queue->tid) {
            setLastErrorInternal(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    auto& timers = queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent; });
    if (it == timers.end()) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    armTimerFdLocked(*queue);
    return TRUE;
}

}  // extern "C"
