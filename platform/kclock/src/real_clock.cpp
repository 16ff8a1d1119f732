#include <kclock/real_clock.h>

#include "timer_queue.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <cstdlib>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace hv::kclock {
namespace {

// Timer callbacks stand for the kernel's DPCs, which outrank every thread. On a machine set up for
// audio (HV_REALTIME_THREADS=1) their thread gets a real-time priority above the time-critical
// user threads; elsewhere a busy callback must not starve the machine, so nothing changes.
void raiseToDpcPriorityIfWanted() {
    const char* wanted = std::getenv("HV_REALTIME_THREADS");
    if (!wanted || std::string_view(wanted) != "1") return;
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 20;
    (void)::sched_setscheduler(0, SCHED_FIFO, &param);
}

Nanos monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * kSecond + ts.tv_nsec;
}

}  // namespace

struct RealClock::State {
    Nanos origin = monotonicNow();
    std::mutex lock;
    std::condition_variable idle;
    TimerQueue timers;
    bool running = false;  // a callback is running now
    bool stopping = false;
    int timerFd = -1;
    int wakeFd = -1;
    std::thread::id dispatchThread;
    std::thread thread;

    void armLocked() {
        itimerspec spec{};
        Nanos due = timers.nextDue();
        if (due >= 0) {
            Nanos absolute = origin + due;
            if (absolute <= 0) absolute = 1;
            spec.it_value.tv_sec = absolute / kSecond;
            spec.it_value.tv_nsec = absolute % kSecond;
        }
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void run() {
        std::unique_lock guard(lock);
        while (!stopping) {
            Nanos now = monotonicNow() - origin;
            if (!timers.empty() && timers.nextDue() <= now) {
                auto [due, callback] = timers.pop();
                running = true;
                guard.unlock();
                callback();
                guard.lock();
                running = false;
                idle.notify_all();
                continue;
            }
            armLocked();
            guard.unlock();
            pollfd fds[2] = {{timerFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            ::poll(fds, 2, -1);
            uint64_t value;
            if (fds[0].revents & POLLIN) (void)!::read(timerFd, &value, sizeof value);
            if (fds[1].revents & POLLIN) (void)!::read(wakeFd, &value, sizeof value);
            guard.lock();
        }
    }

    void wake() {
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
};

RealClock::RealClock() : state_(std::make_unique<State>()) {
    state_->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    state_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state_->thread = std::thread([s = state_.get()] {
        {
            std::lock_guard guard(s->lock);
            s->dispatchThread = std::this_thread::get_id();
        }
        raiseToDpcPriorityIfWanted();
        s->run();
    });
}

RealClock::~RealClock() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->wake();
    state_->thread.join();
    ::close(state_->timerFd);
    ::close(state_->wakeFd);
}

Nanos RealClock::now() const { return monotonicNow() - state_->origin; }

TimerId RealClock::schedule(Nanos due, std::function<void()> callback) {
    TimerId id;
    {
        std::lock_guard guard(state_->lock);
        bool earliest = state_->timers.empty() || due < state_->timers.nextDue();
        id = state_->timers.add(due, std::move(callback));
        // The dispatch thread itself looks at the timers again before it sleeps: waking it would
        // only cost it a round through poll (most timers are scheduled from callbacks).
        if (!earliest || state_->dispatchThread == std::this_thread::get_id()) return id;
    }
    state_->wake();
    return id;
}

bool RealClock::cancel(TimerId id) {
    std::lock_guard guard(state_->lock);
    return state_->timers.remove(id);
}

bool RealClock::inCallback() const {
    std::lock_guard guard(state_->lock);
    return state_->running && state_->dispatchThread == std::this_thread::get_id();
}

void RealClock::waitForCallbacks() {
    std::unique_lock guard(state_->lock);
    if (state_->dispatchThread == std::this_thread::get_id()) return;
    state_->idle.wait(guard, [&] { return !state_->running; });
}

void RealClock::sleepUntil(Nanos due) {
    Nanos absolute = state_->origin + due;
    timespec ts{static_cast<time_t>(absolute / kSecond), static_cast<long>(absolute % kSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace hv::kclock
