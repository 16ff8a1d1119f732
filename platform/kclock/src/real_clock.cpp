#include <kclock/real_clock.h>

#include "timer_queue.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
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
    std::atomic<std::uint32_t> wakeups{0};  // the futex word the dispatch thread sleeps on
    bool sleeping = false;                  // the dispatch thread is asleep, or about to be
    TimerQueue timers;
    bool running = false;  // a callback is running now
    bool stopping = false;
    std::thread::id dispatchThread;
    std::thread thread;
    const Nanos spin = environmentNumber("HV_DISPATCH_SPIN_US", 0) * kMicrosecond;

    // Sleeps until the earliest timer is due or an earlier one is scheduled: one futex wait per
    // wake, where a timer file costs a poll, a read and a re-arm, and a condition variable two
    // futex calls whenever its wait times out.
    void sleepLocked(std::unique_lock<std::mutex>& guard) {
        const std::uint32_t seen = wakeups.load();
        sleeping = true;
        timespec deadline{};
        const bool timed = !timers.empty();
        if (timed) {
            Nanos absolute = std::max<Nanos>(origin + timers.nextDue() - spin, 1);
            deadline = {static_cast<time_t>(absolute / kSecond), static_cast<long>(absolute % kSecond)};
        }
        guard.unlock();
        // An absolute time on the monotonic clock; a changed word (a wake meanwhile) returns at once.
        (void)::syscall(SYS_futex, &wakeups, FUTEX_WAIT_BITSET_PRIVATE, seen, timed ? &deadline : nullptr,
                        nullptr, FUTEX_BITSET_MATCH_ANY);
        guard.lock();
        sleeping = false;
    }

    void wake() {
        wakeups.fetch_add(1);
        (void)::syscall(SYS_futex, &wakeups, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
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
            sleepLocked(guard);
        }
    }
};

RealClock::RealClock() : state_(std::make_unique<State>()) {
    state_->thread = std::thread([s = state_.get()] {
        {
            std::lock_guard guard(s->lock);
            s->dispatchThread = std::this_thread::get_id();
        }
        // Timers are kept to the nanosecond: the default slack of a sleeping thread is 50 us.
        (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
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
}

Nanos RealClock::now() const {
    return monotonicNow() - state_->origin;
}

TimerId RealClock::schedule(Nanos due, std::function<void()> callback) {
    TimerId id;
    {
        std::lock_guard guard(state_->lock);
        bool earliest = state_->timers.empty() || due < state_->timers.nextDue();
        id = state_->timers.add(due, std::move(callback));
        // A dispatch thread awake (most timers are scheduled from its callbacks) looks at the
        // timers again before it sleeps: waking it would only cost it a round through the futex.
        if (!earliest || !state_->sleeping) return id;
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
