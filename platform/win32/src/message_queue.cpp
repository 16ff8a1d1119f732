// One message queue per thread, created when the thread first needs one and torn down when the
// thread ends (its windows go with it, and whoever waits on a message sent to it is released).
#include "window_state.h"

#include <win32/internal/thread_exit.h>

#include <atomic>
#include <cerrno>
#include <unordered_map>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace hv::win32::user {
namespace {

std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>& queues() {
    static auto* map = new std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>;
    return *map;
}

// Ends the calling thread's queue: its windows go (without messages: the code behind their
// procedures may already be gone with the thread), and senders waiting on it are released.
void releaseQueue(std::shared_ptr<ThreadQueue> queue) {
    if (!queue) return;
    std::vector<std::shared_ptr<SentMessage>> pending;
    std::vector<HWND> gone;
    {
        Guard guard(stateLock());
        queue->alive = false;
        queues().erase(queue->tid);
        pending.assign(queue->incoming.begin(), queue->incoming.end());
        queue->incoming.clear();
        std::vector<std::shared_ptr<Window>> mine;
        for (auto& w : allWindowsLocked()) {
            if (w->tid == queue->tid && !(w->parent && w->parent->tid == queue->tid)) mine.push_back(w);
        }
        for (auto& w : mine) discardWindowTreeLocked(w, &gone);
        queue->posted.clear();
        queue->input.clear();
        queue->inputKeys.clear();
        queue->timers.clear();
    }
    for (auto& sent : pending) completeSentMessage(sent, 0, false);
    for (HWND hwnd : gone) notifyWindowDestroyed(hwnd);
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() { releaseQueue(std::move(queue)); }
};

thread_local QueueHolder holder;

void releaseCurrentQueue() {
    releaseQueue(std::move(holder.queue));
}

std::atomic<bool> exitHookAdded{false};

struct ExitHooks {
    std::mutex lock;
    std::vector<ThreadExitHook> hooks;
};

ExitHooks& exitHooks() {
    static auto* h = new ExitHooks;
    return *h;
}

}  // namespace

ThreadQueue::ThreadQueue() {
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {wakeFd, timerFd}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(pollFd, EPOLL_CTL_ADD, fd, &event);
    }
}

ThreadQueue::~ThreadQueue() {
    for (int fd : {pollFd, timerFd, wakeFd}) {
        if (fd >= 0) ::close(fd);
    }
}

void ThreadQueue::wakeLocked(UINT bits) {
    changeBits |= bits;
    signal();
}

void ThreadQueue::signal() const {
    if (signalled.exchange(true)) return;
    std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(wakeFd, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

// Read first, then clear: a signal skipped because the flag was still set came from a change
// made before the clear, which the caller's look at the queue after draining will see.
void ThreadQueue::drain() const {
    std::uint64_t value;
    ssize_t n;
    do {
        n = ::read(wakeFd, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
    signalled.store(false);
    do {
        n = ::read(timerFd, &value, sizeof value);
    } while (n < 0 && errno == EINTR);
}

std::shared_ptr<ThreadQueue> currentQueueLocked() {
    if (!exitHookAdded.exchange(true)) addThreadExitHook(releaseCurrentQueue);
    if (!holder.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->tid = currentThreadId();
        queue->keys = asyncKeyStateLocked();
        queues()[queue->tid] = queue;
        holder.queue = queue;
    }
    return holder.queue;
}

std::shared_ptr<ThreadQueue> currentQueue() {
    Guard guard(stateLock());
    return currentQueueLocked();
}

std::shared_ptr<ThreadQueue> queueOfThreadLocked(DWORD tid) {
    auto it = queues().find(tid);
    return it == queues().end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ThreadQueue>> allQueuesLocked() {
    std::vector<std::shared_ptr<ThreadQueue>> out;
    for (auto& [tid, queue] : queues()) out.push_back(queue);
    return out;
}

void waitOnQueue(const std::shared_ptr<ThreadQueue>& queue, DWORD timeoutMs) {
    pollfd pfd{queue->pollFd, POLLIN, 0};
    int timeout = timeoutMs == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF));
    int n;
    do {
        n = ::poll(&pfd, 1, timeout);
    } while (n < 0 && errno == EINTR);
}

}  // namespace hv::win32::user

namespace hv::win32 {

void addThreadExitHook(ThreadExitHook hook) {
    auto& h = user::exitHooks();
    std::lock_guard guard(h.lock);
    h.hooks.push_back(hook);
}

void runThreadExitHooks() {
    std::vector<ThreadExitHook> hooks;
    {
        auto& h = user::exitHooks();
        std::lock_guard guard(h.lock);
        hooks = h.hooks;
    }
    for (ThreadExitHook hook : hooks) hook();
}

}  // namespace hv::win32
