#include "thread_pool.h"

#include <wdf/internal/kernel_context.h>
#include <wdf/internal/thread_start.h>

#include <pthread.h>
#include <chrono>
#include <system_error>

namespace hv::wdf {

namespace {
// How long a thread waits for work before it leaves (one always stays).
constexpr auto kIdleLimit = std::chrono::seconds(5);
// How often a drain that waits for work no thread runs asks the system for a thread again.
constexpr auto kRetryStart = std::chrono::milliseconds(100);
}  // namespace

void ThreadPool::post(std::function<void()> work) {
    enqueue(std::move(work), false);
}

bool ThreadPool::tryPost(std::function<void()> work) {
    return enqueue(std::move(work), true);
}

bool ThreadPool::enqueue(std::function<void()> work, bool refusable) {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(work));
    wake_.notify_one();
    if (waiting_ >= static_cast<int>(queue_.size()) || threads_ >= maxThreads_) return true;
    if (startLocked() || !refusable) return true;
    queue_.pop_back();
    return false;
}

bool ThreadPool::startLocked() {
    try {
        startThread([this] { run(); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    ++threads_;
    return true;
}

void ThreadPool::drain() {
    std::unique_lock guard(lock_);
    const auto done = [&] { return queue_.empty() && running_ == 0; };
    // Work posted while the system refused every thread waits for one: it is tried again here.
    while (!idle_.wait_for(guard, kRetryStart, done))
        if (threads_ == 0) startLocked();
}

void ThreadPool::run() {
    pthread_setname_np(pthread_self(), name_);
    std::unique_lock guard(lock_);
    for (;;) {
        ++waiting_;
        const auto hasWork = [&] { return !queue_.empty(); };
        if (threads_ == 1) {
            wake_.wait(guard, hasWork);
        } else if (!wake_.wait_for(guard, kIdleLimit, hasWork)) {
            --waiting_;
            --threads_;  // started for a burst that is over
            return;
        }
        --waiting_;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        guard.unlock();
        {
            IrqlScope passive(PASSIVE_LEVEL);
            work();
        }
        guard.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace hv::wdf
