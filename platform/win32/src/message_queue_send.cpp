// Sending and posting. A message sent to a window of another thread waits in that thread's queue
// until the thread looks at its queue; the sender meanwhile handles whatever is sent to it, so two
// threads that send to each other do not deadlock.
#include "window_index.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/internal/window_index.h>
#include <win32/winerror.h>

#include <algorithm>
#include <chrono>

namespace hv::win32::user {
namespace {

constexpr size_t kPostedLimit = 10000;  // Windows' default per-queue quota

// Messages whose parameters point into the sender's memory and so cannot be posted.
bool isSyncOnly(UINT message) {
    switch (message) {
        case WM_COPYDATA:
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_GETMINMAXINFO:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_NCCALCSIZE:
            return true;
        default:
            return false;
    }
}

std::uint64_t steadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Waits until the sent message is done, serving messages sent to this thread. False on time-out.
bool waitForReply(const std::shared_ptr<SentMessage>& sent, DWORD timeoutMs) {
    auto self = sent->waiter;
    const std::uint64_t start = steadyMs();
    for (;;) {
        self->drain();
        std::shared_ptr<SentMessage> next;
        {
            Guard guard(stateLock());
            if (sent->done) return true;
            if (!self->incoming.empty()) {
                next = self->incoming.front();
                self->incoming.pop_front();
            }
        }
        if (next) {
            receiveSentMessage(next);
            continue;
        }
        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            std::uint64_t elapsed = steadyMs() - start;
            if (elapsed >= timeoutMs) {
                Guard guard(stateLock());
                if (sent->done) return true;
                sent->waiter.reset();  // the receiver may still handle it; nobody takes the result
                return false;
            }
            remaining = static_cast<DWORD>(timeoutMs - elapsed);
        }
        waitOnQueue(self, remaining);
    }
}

}  // namespace

LRESULT callWindow(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        Guard guard(stateLock());
        if (!window->isAlive()) return 0;
        proc = window->proc;
    }
    if (!proc) return DefWindowProcW(window->hwnd, message, wParam, lParam);
    return proc(window->hwnd, message, wParam, lParam);
}

bool deliverToQueue(const std::shared_ptr<ThreadQueue>& queue, const std::shared_ptr<SentMessage>& sent,
                    DWORD timeoutMs) {
    {
        Guard guard(stateLock());
        if (!queue->alive) {
            setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        queue->incoming.push_back(sent);
        queue->wakeLocked(QS_SENDMESSAGE);
    }
    if (!sent->waiter) return true;
    if (!waitForReply(sent, timeoutMs)) {
        setLastErrorInternal(ERROR_TIMEOUT);
        return false;
    }
    if (!sent->delivered) {
        setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

void receiveSentMessage(const std::shared_ptr<SentMessage>& sent) {
    std::shared_ptr<Window> window;
    std::shared_ptr<ThreadQueue> self;
    {
        Guard guard(stateLock());
        self = currentQueueLocked();
        if (sent->kind != SentMessage::Kind::Call) {
            window = findWindowLocked(sent->hwnd);
            if (window && window->tid != self->tid) window.reset();
        }
        self->receiving.push_back(sent);
    }
    LRESULT result = 0;
    bool delivered = false;
    if (sent->kind == SentMessage::Kind::Call) {
        result = sent->call();
        delivered = true;
    } else if (window) {
        result = callWindow(window, sent->message, sent->wParam, sent->lParam);
        delivered = true;
    }
    {
        Guard guard(stateLock());
        auto& stack = self->receiving;
        auto it = std::find(stack.rbegin(), stack.rend(), sent);
        if (it != stack.rend()) stack.erase(std::next(it).base());
    }
    completeSentMessage(sent, result, delivered);
}

void completeSentMessage(const std::shared_ptr<SentMessage>& sent, LRESULT result, bool delivered) {
    std::function<void(LRESULT, bool)> onDone;
    std::shared_ptr<ThreadQueue> waiter;
    {
        Guard guard(stateLock());
        if (sent->done) return;
        sent->done = true;
        sent->result = result;
        sent->delivered = delivered;
        waiter = sent->waiter;
        onDone = std::move(sent->onDone);
    }
    if (waiter) waiter->signal();
    if (onDone) onDone(result, delivered);
}

bool processIncomingSends(const std::shared_ptr<ThreadQueue>& queue) {
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMessage> next;
        {
            Guard guard(stateLock());
            if (queue->incoming.empty()) return any;
            next = queue->incoming.front();
            queue->incoming.pop_front();
        }
        any = true;
        receiveSentMessage(next);
    }
}

LRESULT sendToLocalWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool* ok) {
    std::shared_ptr<Window> window;
    {
        Guard guard(stateLock());
        window = windowOrError(hwnd);
    }
    if (!window) {
        *ok = false;
        return 0;
    }
    if (window->tid == currentThreadId()) {
        *ok = true;
        return callWindow(window, message, wParam, lParam);
    }
    auto sent = makeSentMessage(SentMessage::Kind::Send, hwnd, message, wParam, lParam);
    sent->waiter = currentQueue();
    *ok = deliverToQueue(window->queue, sent, timeoutMs);
    return *ok ? sent->result : 0;
}

bool runOnWindowThread(HWND hwnd, const std::function<LRESULT()>& fn, DWORD timeoutMs, LRESULT* result) {
    std::shared_ptr<Window> window;
    {
        Guard guard(stateLock());
        window = windowOrError(hwnd);
    }
    if (!window) return false;
    if (window->tid == currentThreadId()) {
        LRESULT r = fn();
        if (result) *result = r;
        return true;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->kind = SentMessage::Kind::Call;
    sent->hwnd = hwnd;
    sent->call = fn;
    sent->waiter = currentQueue();
    if (!deliverToQueue(window->queue, sent, timeoutMs)) return false;
    if (result) *result = sent->result;
    return true;
}

bool postLocked(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg, bool atFront) {
    if (!queue || !queue->alive) {
        setLastErrorInternal(ERROR_INVALID_THREAD_ID);
        return false;
    }
    if (queue->posted.size() >= kPostedLimit) {
        setLastErrorInternal(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    if (atFront) {
        queue->posted.push_front(msg);
    } else {
        queue->posted.push_back(msg);
    }
    queue->wakeLocked(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    return true;
}

void purgeWindowMessagesLocked(ThreadQueue& queue, HWND hwnd) {
    auto& posted = queue.posted;
    posted.erase(
        std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
        posted.end());
    for (size_t i = queue.input.size(); i-- > 0;) {
        if (queue.input[i].hwnd != hwnd) continue;
        queue.input.erase(queue.input.begin() + static_cast<ptrdiff_t>(i));
        queue.inputKeys.erase(queue.inputKeys.begin() + static_cast<ptrdiff_t>(i));
    }
}

}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

namespace hv::win32::user {

MSG makeMessageAt(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT pt) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(userClockMs());
    msg.pt = pt;
    return msg;
}

MSG makePostedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    POINT pt{};
    GetCursorPos(&pt);
    return makeMessageAt(hwnd, message, wParam, lParam, pt);
}

}  // namespace hv::win32::user

extern "C" {

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (isRemoteHwnd(hwnd)) {
        LRESULT result = 0;
        remote::sendMessage(hwnd, msg, wParam, lParam, crossProcessSendTimeout(), &result);
        return result;
    }
    if (hwnd == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            Guard guard(stateLock());
            for (auto& w : topLevelWindowsLocked()) targets.push_back(w->hwnd);
        }
        bool ok;
        for (HWND target : targets) sendToLocalWindow(target, msg, wParam, lParam, INFINITE, &ok);
        return 0;
    }
    bool ok;
    return sendToLocalWindow(hwnd, msg, wParam, lParam, INFINITE, &ok);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            DWORD_PTR* result) {
    (void)flags;
    LRESULT value = 0;
    bool ok;
    if (isRemoteHwnd(hwnd)) {
        ok = remote::sendMessage(hwnd, msg, wParam, lParam, timeoutMs, &value);
    } else {
        value = sendToLocalWindow(hwnd, msg, wParam, lParam, timeoutMs, &ok);
    }
    if (result) *result = ok ? static_cast<DWORD_PTR>(value) : 0;
    return ok ? 1 : 0;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (isRemoteHwnd(hwnd)) return remote::postMessage(hwnd, msg, wParam, lParam, true) ? TRUE : FALSE;
    std::shared_ptr<Window> window;
    {
        Guard guard(stateLock());
        window = windowOrError(hwnd);
    }
    if (!window) return FALSE;
    if (window->tid == currentThreadId()) {
        callWindow(window, msg, wParam, lParam);
        return TRUE;
    }
    if (isSyncOnly(msg)) {
        setLastErrorInternal(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    auto sent = makeSentMessage(SentMessage::Kind::Notify, hwnd, msg, wParam, lParam);
    return deliverToQueue(window->queue, sent, INFINITE) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (isSyncOnly(msg)) {
        setLastErrorInternal(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    if (!hwnd) return PostThreadMessageW(currentThreadId(), msg, wParam, lParam);
    if (isRemoteHwnd(hwnd)) return remote::postMessage(hwnd, msg, wParam, lParam, false) ? TRUE : FALSE;
    MSG posted = makePostedMessage(hwnd, msg, wParam, lParam);
    Guard guard(stateLock());
    if (hwnd == HWND_BROADCAST) {
        for (auto& w : topLevelWindowsLocked()) {
            posted.hwnd = w->hwnd;
            postLocked(w->queue, posted);
        }
        return TRUE;
    }
    auto window = windowOrError(hwnd);
    if (!window) return FALSE;
    return postLocked(window->queue, posted) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (isSyncOnly(msg)) {
        setLastErrorInternal(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    MSG posted = makePostedMessage(nullptr, msg, wParam, lParam);
    Guard guard(stateLock());
    auto queue = queueOfThreadLocked(threadId);
    if (!queue) {
        setLastErrorInternal(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return postLocked(queue, posted) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    queue->quitPending = true;
    queue->quitCode = exitCode;
    queue->wakeLocked(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

BOOL InSendMessage() {
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    return !queue->receiving.empty() && queue->receiving.back()->kind == SentMessage::Kind::Send;
}

DWORD InSendMessageEx(LPVOID) {
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    if (queue->receiving.empty()) return ISMEX_NOSEND;
    auto& top = queue->receiving.back();
    DWORD flags = top->kind == SentMessage::Kind::Notify ? ISMEX_NOTIFY : ISMEX_SEND;
    if (top->done) flags |= ISMEX_REPLIED;
    return flags;
}

BOOL ReplyMessage(LRESULT result) {
    std::shared_ptr<SentMessage> top;
    {
        Guard guard(stateLock());
        auto queue = currentQueueLocked();
        if (queue->receiving.empty()) return FALSE;
        top = queue->receiving.back();
        if (top->kind != SentMessage::Kind::Send || top->done) return FALSE;
    }
    completeSentMessage(top, result, true);
    return TRUE;
}

}  // extern "C"
