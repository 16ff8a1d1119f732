// A pool of threads at PASSIVE_LEVEL that grows while all its threads are busy (work may block),
// up to a limit, and shrinks again as its threads find no work for a while. The pool lives as
// long as the process. A thread the system refuses does not end the process: the work waits for a
// thread of the pool, or is refused when its poster can answer for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace hv::wdf {

class ThreadPool {
public:
    ThreadPool(const char* name, int maxThreads) : name_(name), maxThreads_(maxThreads) {}
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Work that must run: it waits for a busy thread, or for one started with later work, when
    // the system refuses a thread now.
    void post(std::function<void()> work);
    // False, and the work dropped, when every thread is busy and the system refuses another (the
    // pool at its limit still queues it).
    bool tryPost(std::function<void()> work);
    // Returns when everything posted so far has run.
    void drain();

private:
    bool enqueue(std::function<void()> work, bool refusable);
    // Starts a thread; false when the system refuses it.
    bool startLocked();
    void run();

    const char* name_;
    int maxThreads_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    int threads_ = 0;
    int waiting_ = 0;
    int running_ = 0;
};

}  // namespace hv::wdf
