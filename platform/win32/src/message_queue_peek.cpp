// Taking messages from the thread's queue in Windows' order: sent messages are handled first,
// then posted messages, input, WM_QUIT, WM_PAINT and, only when nothing else waits, WM_TIMER.
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/internal/wait.h>
#include <win32/winerror.h>

#include <chrono>

namespace hv::win32::user {
namespace {

HWND threadMessagesOnly() {
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
}

bool isMouseMessage(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK) ||
           m == WM_MOUSELEAVE || m == WM_NCMOUSELEAVE;
}

bool isButtonDown(UINT m) {
    switch (m) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            return true;
        default:
            return false;
    }
}

bool inRange(UINT m, UINT min, UINT max) {
    if (min == 0 && max == 0) return true;
    if (min <= max) return m >= min && m <= max;
    return m >= min || m <= max;  // a reversed range wraps around
}

UINT presentBitsLocked(const ThreadQueue& queue) {
    UINT bits = 0;
    if (!queue.posted.empty() || queue.quitPending) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    for (const MSG& m : queue.input) bits |= isMouseMessage(m.message) ? QS_MOUSE : QS_KEY;
    if (queue.paintWindows > 0) bits |= QS_PAINT;
    for (const Timer& t : queue.timers) {
        if (t.pending) bits |= QS_TIMER;
    }
    if (!queue.incoming.empty()) bits |= QS_SENDMESSAGE;
    return bits;
}

enum class Found { Nothing, Message, Retry };

// Activates the window a click lands on, as the system does before the click is seen.
// Answers true when the click is to be eaten.
bool clickActivate(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg) {
    std::shared_ptr<Window> target;
    HWND top = nullptr;
    {
        Guard guard(stateLock());
        target = findWindowLocked(msg.hwnd);
        if (!target || target->messageOnly) return false;
        Window* topLevel = topLevelOfLocked(*target);
        if (queue->active == topLevel->hwnd || (topLevel->exStyle & WS_EX_NOACTIVATE)) return false;
        top = topLevel->hwnd;
    }
    LRESULT hit = msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK
                      ? static_cast<LRESULT>(msg.wParam)
                      : HTCLIENT;
    LRESULT answer = callWindow(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(msg.message)));
    if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT || answer == 0) activateOnOwner(top, true);
    return answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
}

bool isPointerMessage(UINT m) {
    return (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) || (m >= WM_XBUTTONDOWN && m <= WM_XBUTTONDBLCLK) ||
           (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

// The window under the pointer chooses the cursor before it sees the move or click; a window
// holding the capture keeps whatever cursor it set.
void askForCursor(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg) {
    std::shared_ptr<Window> target;
    {
        Guard guard(stateLock());
        if (queue->capture) return;
        target = findWindowLocked(msg.hwnd);
        if (!target) return;
    }
    const LRESULT hit = msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK
                            ? static_cast<LRESULT>(msg.wParam)
                            : HTCLIENT;
    callWindow(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd),
               MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(msg.message)));
}

Found peekOnce(const std::shared_ptr<ThreadQueue>& queue, MSG* out, HWND filter, UINT min, UINT max,
               UINT flags) {
    const bool remove = flags & PM_REMOVE;
    UINT kinds = flags >> 16;
    if (!kinds) kinds = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
    if (kinds & QS_SENDMESSAGE) processIncomingSends(queue);

    Guard guard(stateLock());
    queue->changeBits = 0;
    refreshTimersLocked(*queue);

    auto record = [&](const MSG& m) {
        queue->lastMessageTime = static_cast<LONG>(m.time);
        queue->lastMessagePos =
            static_cast<DWORD>(MAKELONG(static_cast<WORD>(m.pt.x), static_cast<WORD>(m.pt.y)));
    };

    if (kinds & QS_POSTMESSAGE) {
        for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
            if (!messageMatchesFilterLocked(*it, filter, min, max)) continue;
            *out = *it;
            if (remove) queue->posted.erase(it);
            record(*out);
            return Found::Message;
        }
    }
    if (kinds & QS_INPUT) {
        for (auto it = queue->input.begin(); it != queue->input.end(); ++it) {
            UINT kind = isMouseMessage(it->message) ? QS_MOUSE : QS_KEY;
            if (!(kinds & kind) || !messageMatchesFilterLocked(*it, filter, min, max)) continue;
            *out = *it;
            if (remove) {
                auto keys = queue->inputKeys.begin() + (it - queue->input.begin());
                queue->keys = *keys;
                queue->inputKeys.erase(keys);
                queue->input.erase(it);
            }
            record(*out);
            if (remove && isPointerMessage(out->message)) {
                guard.unlock();
                if (isButtonDown(out->message) && clickActivate(queue, *out)) return Found::Retry;
                askForCursor(queue, *out);
            }
            return Found::Message;
        }
    }
    if (queue->quitPending && (kinds & QS_POSTMESSAGE)) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(queue->quitCode);
        out->time = static_cast<DWORD>(userClockMs());
        if (remove) queue->quitPending = false;
        return Found::Message;
    }
    if ((kinds & QS_PAINT) && inRange(WM_PAINT, min, max)) {
        if (HWND hwnd = findPaintWindowLocked(*queue, filter)) {
            *out = MSG{};
            out->hwnd = hwnd;
            out->message = WM_PAINT;
            out->time = static_cast<DWORD>(userClockMs());
            record(*out);
            return Found::Message;
        }
    }
    if ((kinds & QS_TIMER) && takeTimerMessageLocked(*queue, filter, min, max, remove, out)) {
        record(*out);
        return Found::Message;
    }
    return Found::Nothing;
}

bool peekMessage(const std::shared_ptr<ThreadQueue>& queue, MSG* out, HWND filter, UINT min, UINT max,
                 UINT flags) {
    for (;;) {
        Found found = peekOnce(queue, out, filter, min, max, flags);
        if (found == Found::Message) return true;
        if (found == Found::Nothing) return false;
    }
}

// A window filter must name a window of the calling thread (or be null or -1).
bool filterValid(HWND filter) {
    if (!filter || filter == threadMessagesOnly()) return true;
    Guard guard(stateLock());
    auto window = findWindowLocked(filter);
    if (!window || window->tid != currentThreadId()) {
        setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

std::uint64_t steadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

bool messageMatchesFilterLocked(const MSG& msg, HWND filter, UINT min, UINT max) {
    if (!inRange(msg.message, min, max)) return false;
    if (!filter) return true;
    if (filter == threadMessagesOnly()) return msg.hwnd == nullptr;
    if (msg.hwnd == filter) return true;
    auto parent = findWindowLocked(filter);
    auto child = findWindowLocked(msg.hwnd);
    return parent && child && isDescendantLocked(*parent, *child);
}

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!filterValid(hwnd)) return -1;
    auto queue = currentQueue();
    for (;;) {
        queue->drain();
        if (peekMessage(queue, msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message != WM_QUIT;
        waitOnQueue(queue, INFINITE);
    }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!filterValid(hwnd)) return FALSE;
    return peekMessage(currentQueue(), msg, hwnd, filterMin, filterMax, removeMsg) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure this thread registered with SetTimer is called: a posted WM_TIMER
        // must not make the thread jump to an address someone else chose.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        {
            Guard guard(stateLock());
            if (!isTimerProcRegisteredLocked(*currentQueueLocked(), msg->hwnd, msg->wParam, proc)) return 0;
        }
        proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(userClockMs()));
        return 0;
    }
    if (!msg->hwnd) return 0;
    std::shared_ptr<Window> window;
    {
        Guard guard(stateLock());
        window = windowOrError(msg->hwnd);
        if (!window) return 0;
        if (window->tid != currentThreadId()) {
            setLastErrorInternal(ERROR_MESSAGE_SYNC_ONLY);
            return 0;
        }
    }
    return callWindow(window, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
    auto queue = currentQueue();
    for (;;) {
        queue->drain();
        processIncomingSends(queue);
        {
            Guard guard(stateLock());
            refreshTimersLocked(*queue);
            if (queue->changeBits & (QS_ALLINPUT & ~QS_SENDMESSAGE)) return TRUE;
        }
        waitOnQueue(queue, INFINITE);
    }
}

DWORD GetQueueStatus(UINT flags) {
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    refreshTimersLocked(*queue);
    UINT present = presentBitsLocked(*queue) & flags;
    UINT changed = queue->changeBits & flags;
    queue->changeBits &= ~flags;
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(changed), static_cast<WORD>(present)));
}

BOOL GetInputState() {
    Guard guard(stateLock());
    return !currentQueueLocked()->input.empty();
}

LONG GetMessageTime() {
    Guard guard(stateLock());
    return currentQueueLocked()->lastMessageTime;
}

DWORD GetMessagePos() {
    Guard guard(stateLock());
    return currentQueueLocked()->lastMessagePos;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask,
                                  DWORD flags) {
    constexpr DWORD kMaxHandles = 63;  // one slot of the 64 is the queue's
    if (count > kMaxHandles || (count && !handles) || (flags & MWMO_WAITALL)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0xFFFFFFFFu;  // WAIT_FAILED
    }
    auto queue = currentQueue();
    const std::uint64_t start = steadyMs();
    for (;;) {
        queue->drain();
        {
            Guard guard(stateLock());
            refreshTimersLocked(*queue);
            UINT bits = (flags & MWMO_INPUTAVAILABLE) ? presentBitsLocked(*queue) : queue->changeBits;
            if (bits & wakeMask) return count;  // WAIT_OBJECT_0 + count
        }
        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            std::uint64_t elapsed = steadyMs() - start;
            remaining = elapsed >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - elapsed);
        }
        if (count == 0) {
            if (remaining == 0) return WAIT_TIMEOUT;
            waitOnQueue(queue, remaining);
            continue;
        }
        DWORD result = waitForHandles(count, handles, false, remaining, queue->pollFd);
        if (result != count) return result;
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs,
                                DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, timeoutMs, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

}  // extern "C"
