#include "thread_pool.h"

#include <wdf/internal/kernel_context.h>

#include <pthread.h>
#include <chrono>
#include <thread>

namespace hv::wdf {

namespace {
// How long a thread waits for work before it leaves (one always stays).
constexpr auto kIdleLimit = std::chrono::seconds(5);
}  // namespace

void ThreadPool::post(std::function<void()> work) {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(work));
    if (waiting_ < static_cast<int>(queue_.size()) && threads_ < maxThreads_) {
        ++threads_;
        std::thread([this] { run(); }).detach();
    } else {
        wake_.notify_one();
    }
}

void ThreadPool::drain() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return queue_.empty() && running_ == 0; });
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
