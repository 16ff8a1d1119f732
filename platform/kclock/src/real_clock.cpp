#include <kclock/real_clock.h>

#include "dispatch_timeline.h"
#include "timer_queue.h"

#include <interlocked/spin_wait.h>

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

// HV_DISPATCH_CPU=n keeps the first dispatch thread on CPU n. With a stand-by (`split`), the two
// dispatch threads never share a CPU: a virtual machine leaves one CPU unrun now and then, seldom
// two at once, and a stand-by waiting on the first thread's CPU is held up with it. Of the CPUs the
// process may use, the first thread then takes every other one (the first, the third, ...) and the
// stand-by the rest, or all but CPU n when the first thread keeps to it. With one CPU there is
// nothing to share out.
void applyDispatchPlacement(bool first, bool split) {
    const long pinned = environmentNumber("HV_DISPATCH_CPU", -1);
    cpu_set_t own;
    CPU_ZERO(&own);
    if (first && pinned >= 0 && pinned < CPU_SETSIZE) {
        CPU_SET(static_cast<int>(pinned), &own);
    } else if (split) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        int place = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            const bool firstThreads = pinned >= 0 ? cpu == pinned : place % 2 == 0;
            if (firstThreads == first) CPU_SET(cpu, &own);
            ++place;
        }
        if (place < 2) CPU_ZERO(&own);
    }
    if (CPU_COUNT(&own) > 0) (void)::pthread_setaffinity_np(::pthread_self(), sizeof own, &own);
    if (first && environmentNumber("HV_LOCK_MEMORY", 0) == 1) (void)::mlockall(MCL_CURRENT | MCL_FUTURE);
}

Nanos monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * kSecond + ts.tv_nsec;
}

}  // namespace

struct RealClock::State {
    // A dispatch thread: it sleeps until it is due to look at the timers again.
    struct Dispatcher {
        std::atomic<std::uint32_t> wakeups{0};  // the futex word it sleeps on
        bool sleeping = false;                  // asleep, or about to be
        bool waitingForOther = false;           // asleep until the other thread's callback ends
        Nanos deadline = -1;                    // when it wakes by itself; -1: only when woken
        bool running = false;                   // in a callback now
        Nanos started = 0;                      // when it started the callback it is in
        std::thread::id id;                     // set by the thread itself as it starts
        std::thread thread;
    };
    // While recording: when a dispatch thread last came back from its sleep and when it then had
    // the lock (-1: it has run a callback since), for the record of the callback it runs next.
    struct Wake {
        Nanos woke = -1;
        Nanos locked = -1;
    };

    explicit State(Options options)
        : standbyDelay(options.standbyDelay), oversleep(options.primaryOversleep) {}

    Nanos origin = monotonicNow();
    std::mutex lock;
    std::condition_variable idle;
    TimerQueue timers;
    bool stopping = false;
    Dispatcher primary;
    const Nanos standbyDelay;
    const Nanos oversleep;
    const Nanos spin = environmentNumber("HV_DISPATCH_SPIN_US", 0) * kMicrosecond;

    // The stand-by sleeps until the earliest pending timer's due time + `standbyDelay`, and when it
    // wakes it looks again: a timer nobody has taken by then is one the first thread is late for,
    // whether it slept through its wake-up or is held up inside a callback. Its wake-up is armed by
    // itself, from its own CPU (the kernel keeps a sleep's timer on the CPU of the thread that set
    // it), so a CPU that is not run holds up one of the two threads, not both. Most of its wakes find
    // the timer run: that is the price. Nobody moves its wake-up for a later timer; for an earlier
    // one it is woken to sleep again until that one's, after the callback when a dispatch thread
    // schedules it from one (a stream's tick schedules the next).
    std::thread standbyThread;
    Dispatcher standby;
    std::uint64_t takeovers = 0;
    std::uint64_t standbyWakes = 0;
    std::uint64_t standbyNudges = 0;
    DispatchTimeline timeline;           // under `lock`
    std::atomic<bool> recording{false};  // the same as timeline.recording(), read without the lock
    Wake wakes[2];                       // the first thread's and the stand-by's, under `lock`

    bool hasStandby() const { return standbyDelay >= 0; }
    bool anyRunning() const { return primary.running || standby.running; }
    Dispatcher& other(Dispatcher& self) { return &self == &primary ? standby : primary; }

    // When the other thread counts as held up in its callback: a stand-by's delay after it started
    // it. Callbacks run one at a time unless one is held up (a CPU not run, as a virtual machine
    // does now and then); the timers after it then run beside it on the other thread, when they
    // are due, as a kernel runs its DPCs on another processor while one is held up.
    Nanos heldUpFrom(const Dispatcher& d) const { return d.started + standbyDelay; }

    // May `self` start the earliest timer now, `lateBy` after its due time while the other thread
    // is not in a callback? Without a stand-by there is no other thread.
    bool mayStartLocked(Dispatcher& self, Nanos now, Nanos lateBy) {
        if (timers.empty()) return false;
        const Dispatcher& o = other(self);
        if (!o.running) return timers.nextDue() + lateBy <= now;
        return timers.nextDue() <= now && heldUpFrom(o) <= now;
    }

    // Sleeps until `deadline` (-1: until woken): one futex wait per wake, where a timer file costs
    // a poll, a read and a re-arm, and a condition variable two futex calls whenever its wait
    // times out. The wait's timer is set from the sleeping thread's own CPU.
    void sleepLocked(std::unique_lock<std::mutex>& guard, Dispatcher& self, Nanos deadline, int thread) {
        const std::uint32_t seen = self.wakeups.load();
        self.sleeping = true;
        self.deadline = deadline;
        timespec at{};
        if (deadline >= 0) at = absoluteTime(deadline);
        guard.unlock();
        // An absolute time on the monotonic clock; a changed word (a wake meanwhile) returns at once.
        (void)::syscall(SYS_futex, &self.wakeups, FUTEX_WAIT_BITSET_PRIVATE, seen,
                        deadline >= 0 ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
        lockAfterWake(guard, thread);
        self.sleeping = false;
        self.waitingForOther = false;
    }

    // Takes the lock again after a sleep of dispatch thread `thread`, noting the times while recording.
    void lockAfterWake(std::unique_lock<std::mutex>& guard, int thread) {
        if (!recording.load(std::memory_order_relaxed)) {
            guard.lock();
            return;
        }
        const Nanos woke = monotonicNow() - origin;
        guard.lock();
        wakes[thread] = {woke, monotonicNow() - origin};
    }

    timespec absoluteTime(Nanos t) const {
        const Nanos absolute = std::max<Nanos>(origin + t, 1);
        return {static_cast<time_t>(absolute / kSecond), static_cast<long>(absolute % kSecond)};
    }

    static void wake(Dispatcher& d) {
        d.wakeups.fetch_add(1);
        (void)::syscall(SYS_futex, &d.wakeups, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // After the earliest pending timer changed: a stand-by asleep until later is woken to sleep
    // until the earliest's due time + its delay.
    void nudgeStandbyLocked() {
        if (!timers.empty()) nudgeStandbyLocked(timers.nextDue() + standbyDelay);
    }

    // A stand-by asleep past `wanted` (or until woken) is woken to look at the timers again.
    void nudgeStandbyLocked(Nanos wanted) {
        if (!hasStandby() || stopping || !standby.sleeping) return;
        if (standby.deadline >= 0 && standby.deadline <= wanted) return;
        standby.sleeping = false;  // woken once; it looks at the timers before it sleeps again
        ++standbyNudges;
        wake(standby);
    }

    // The calling thread is a dispatch thread inside a callback: the stand-by is seen to after it.
    bool inOwnCallbackLocked() const {
        const std::thread::id self = std::this_thread::get_id();
        return (primary.running && primary.id == self) || (standby.running && standby.id == self);
    }

    // Runs the earliest timer on dispatch thread `thread` (0 first, 1 stand-by); the lock is dropped
    // meanwhile.
    void runEarliest(std::unique_lock<std::mutex>& guard, Dispatcher& self, std::int32_t thread) {
        auto [due, callback] = timers.pop();
        self.running = true;
        self.started = monotonicNow() - origin;
        const bool recording = timeline.recording();
        guard.unlock();
        if (recording) {
            DispatchTimeline::Record record;
            record.due = due;
            record.thread = thread;
            record.woke = wakes[thread].woke;
            record.locked = wakes[thread].locked;
            wakes[thread] = {};
            record.what = callback.target_type().name();
            DispatchTimeline::sample(record.cpu, record.ranBefore, record.waitedBefore);
            record.started = monotonicNow() - origin;
            callback();
            record.ended = monotonicNow() - origin;
            std::int32_t cpu;
            DispatchTimeline::sample(cpu, record.ranAfter, record.waitedAfter);
            guard.lock();
            timeline.add(record);
        } else {
            callback();
            guard.lock();
        }
        nudgeStandbyLocked();
        self.running = false;
        Dispatcher& waiting = other(self);
        if (waiting.sleeping && waiting.waitingForOther) {
            waiting.sleeping = false;
            wake(waiting);
        }
        idle.notify_all();
    }

    // Spins to a timer due within `spin`, on the CPU that stays awake; true when it did.
    bool spinToNextDue(std::unique_lock<std::mutex>& guard, Nanos now) {
        if (spin <= 0 || timers.empty() || timers.nextDue() <= now || timers.nextDue() - now > spin)
            return false;
        // A timer scheduled meanwhile is seen on the next round, at most `spin` later.
        const Nanos due = timers.nextDue();
        guard.unlock();
        while (monotonicNow() - origin < due) interlocked::spinWaitHint();
        guard.lock();
        return true;
    }

    // Until when `self` sleeps when it may not start a timer now: until the earliest is due
    // (`lateBy` past it while the other thread is not in a callback), and while the other is, until
    // that one counts as held up. The first thread waiting on the stand-by's callback is also woken
    // when it ends, to go on with the timers on time.
    Nanos sleepDeadlineLocked(Dispatcher& self, Nanos lateBy) {
        if (timers.empty()) return -1;
        const Dispatcher& o = other(self);
        if (!o.running) return std::max<Nanos>(timers.nextDue() + lateBy, 0);
        self.waitingForOther = &self == &primary;
        return std::max<Nanos>(timers.nextDue(), heldUpFrom(o));
    }

    void runPrimary() {
        std::unique_lock guard(lock);
        primary.id = std::this_thread::get_id();
        while (!stopping) {
            Nanos now = monotonicNow() - origin;
            if (!standby.running && spinToNextDue(guard, now)) continue;
            if (mayStartLocked(primary, now, 0)) {
                runEarliest(guard, primary, 0);
                continue;
            }
            Nanos deadline = sleepDeadlineLocked(primary, 0);
            if (deadline >= 0)
                deadline = std::max<Nanos>(deadline - (primary.waitingForOther ? 0 : spin) + oversleep, 0);
            sleepLocked(guard, primary, deadline, 0);
        }
    }

    // Wakes `standbyDelay` after the earliest pending timer was due: when nobody has taken it (the
    // first thread slept through its wake-up, or is held up inside a callback) it runs everything
    // due until nothing is, then sleeps again.
    void runStandby() {
        std::unique_lock guard(lock);
        standby.id = std::this_thread::get_id();
        bool takingOver = false;
        while (!stopping) {
            const Nanos now = monotonicNow() - origin;
            const Nanos lateBy = takingOver ? 0 : standbyDelay;
            if (mayStartLocked(standby, now, lateBy)) {
                if (!takingOver) ++takeovers;
                takingOver = true;
                runEarliest(guard, standby, 1);
                continue;
            }
            takingOver = false;
            sleepLocked(guard, standby, sleepDeadlineLocked(standby, standbyDelay), 1);
            ++standbyWakes;
        }
    }

    // After a timer was added as the earliest, from outside the dispatch threads' own callbacks as
    // well: the first thread, asleep until later, is woken to sleep again until the new one.
    void wakeFor(Nanos due) {
        if (primary.sleeping && (primary.deadline < 0 || primary.deadline > due)) wake(primary);
        if (!inOwnCallbackLocked()) {
            nudgeStandbyLocked();
            return;
        }
        // From the first thread's callback the stand-by is seen to after it, unless it sleeps past
        // the time it would run the new timer should that callback be held up (it went to sleep
        // with nothing pending, say): it is not woken when the callback is.
        if (primary.running && primary.id == std::this_thread::get_id())
            nudgeStandbyLocked(std::max(due, heldUpFrom(primary)));
    }
};

namespace {

RealClock::Options optionsFromEnvironment() {
    RealClock::Options options;
    options.standbyDelay =
        environmentNumber("HV_DISPATCH_STANDBY_US", options.standbyDelay / kMicrosecond) * kMicrosecond;
    return options;
}

}  // namespace

RealClock::RealClock() : RealClock(optionsFromEnvironment()) {}

RealClock::RealClock(Options options) : state_(std::make_unique<State>(options)) {
    auto start = [](State* s, bool first) {
        // Timers are kept to the nanosecond: the default slack of a sleeping thread is 50 us.
        (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        raiseToDpcPriorityIfWanted();
        applyDispatchPlacement(first, s->hasStandby());
        if (first)
            s->runPrimary();
        else
            s->runStandby();
    };
    state_->primary.thread = std::thread(start, state_.get(), true);
    if (state_->hasStandby()) state_->standbyThread = std::thread(start, state_.get(), false);
}

RealClock::~RealClock() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->idle.notify_all();
    State::wake(state_->primary);
    State::wake(state_->standby);
    state_->primary.thread.join();
    if (state_->standbyThread.joinable()) state_->standbyThread.join();
}

Nanos RealClock::now() const {
    return monotonicNow() - state_->origin;
}

TimerId RealClock::schedule(Nanos due, std::function<void()> callback) {
    std::lock_guard guard(state_->lock);
    const bool earliest = state_->timers.empty() || due < state_->timers.nextDue();
    const TimerId id = state_->timers.add(due, std::move(callback));
    // A dispatch thread awake (most timers are scheduled from its callbacks) looks at the timers
    // again before it sleeps: waking it would only cost it a round through the futex.
    if (earliest) state_->wakeFor(due);
    return id;
}

bool RealClock::cancel(TimerId id) {
    std::lock_guard guard(state_->lock);
    if (!state_->timers.remove(id)) return false;
    // The stand-by is left asleep: waking for a timer that is gone, it finds nothing and sleeps again.
    return true;
}

bool RealClock::inCallback() const {
    std::lock_guard guard(state_->lock);
    return state_->inOwnCallbackLocked();
}

void RealClock::waitForCallbacks() {
    std::unique_lock guard(state_->lock);
    if (state_->inOwnCallbackLocked()) return;
    state_->idle.wait(guard, [&] { return !state_->anyRunning(); });
}

std::uint64_t RealClock::standbyTakeovers() const {
    std::lock_guard guard(state_->lock);
    return state_->takeovers;
}

std::uint64_t RealClock::standbyWakeups() const {
    std::lock_guard guard(state_->lock);
    return state_->standbyWakes;
}

std::uint64_t RealClock::standbyNudges() const {
    std::lock_guard guard(state_->lock);
    return state_->standbyNudges;
}

void RealClock::startTimeline(std::size_t capacity) {
    std::lock_guard guard(state_->lock);
    state_->timeline.start(capacity);
    state_->wakes[0] = state_->wakes[1] = {};
    state_->recording.store(state_->timeline.recording());
}

bool RealClock::writeTimeline(const std::string& path) {
    DispatchTimeline copy;
    {
        std::lock_guard guard(state_->lock);
        state_->timeline.stop();
        state_->recording.store(false);
        copy = std::move(state_->timeline);
        state_->timeline = DispatchTimeline();
    }
    return copy.write(path, state_->origin);
}

void RealClock::sleepUntil(Nanos due) {
    Nanos absolute = state_->origin + due;
    timespec ts{static_cast<time_t>(absolute / kSecond), static_cast<long>(absolute % kSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace hv::kclock
