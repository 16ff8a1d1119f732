#include <kclock/real_clock.h>

#include "timer_queue.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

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

// Options for measuring how late the dispatch wakes on a given machine, each with its CPU cost:
// HV_DISPATCH_SPIN_US=N wakes N microseconds before a timer is due and spins to it (waking a
// sleeping CPU is what is slow on virtual machines), HV_DISPATCH_CPU=n keeps the dispatch thread on
// CPU n, and HV_LOCK_MEMORY=1 locks the process's memory so that no page fault delays a callback.
long environmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end && *end == 0 ? value : fallback;
}

void applyDispatchPlacement() {
    const long cpu = environmentNumber("HV_DISPATCH_CPU", -1);
    if (cpu >= 0 && cpu < CPU_SETSIZE) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(static_cast<int>(cpu), &set);
        (void)::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
    }
    if (environmentNumber("HV_LOCK_MEMORY", 0) == 1) (void)::mlockall(MCL_CURRENT | MCL_FUTURE);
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
    const Nanos spin = environmentNumber("HV_DISPATCH_SPIN_US", 0) * kMicrosecond;

    void armLocked() {
        itimerspec spec{};
        Nanos due = timers.nextDue();
        if (due >= 0) {
            Nanos absolute = origin + due - spin;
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
            if (spin > 0 && !timers.empty() && timers.nextDue() > now && timers.nextDue() - now <= spin) {
                // Woken early on purpose: the rest of the way on the CPU, which stays awake.
                // A timer scheduled meanwhile is seen on the next round, at most `spin` later.
                const Nanos due = timers.nextDue();
                guard.unlock();
                while (monotonicNow() - origin < due) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                }
                guard.lock();
                continue;
            }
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
        applyDispatchPlacement();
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
