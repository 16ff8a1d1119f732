#include <kclock/virtual_clock.h>

#include "timer_queue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace hv::kclock {

struct VirtualClock::State {
    mutable std::mutex lock;
    std::condition_variable timeMoved;
    TimerQueue timers;
    Nanos now = 0;
    // The thread stepping the clock; a sleep from it runs the clock forward instead of blocking.
    std::thread::id stepper;
    // The thread that steps the clock between callbacks (the test); its sleeps step the clock too.
    std::thread::id owner = std::this_thread::get_id();
    int callbackDepth = 0;
    std::size_t waiting = 0;  // threads that wait for the stepper
    // A stalled dispatch: callbacks due in [stallFrom, stallUntil) run at stallUntil.
    Nanos stallFrom = 0;
    Nanos stallUntil = 0;

    Nanos dueOf(Nanos due) const { return due >= stallFrom && due < stallUntil ? stallUntil : due; }
    Nanos nextDue() const {
        const Nanos due = timers.nextDue();
        return due < 0 ? due : dueOf(due);
    }

    // Pops the earliest timer, moves the time up to it and runs its callback without the lock.
    void fireNext(std::unique_lock<std::mutex>& guard) {
        auto [scheduled, callback] = timers.pop();
        const Nanos due = dueOf(scheduled);
        if (due > now) now = due;
        timeMoved.notify_all();
        ++callbackDepth;
        guard.unlock();
        callback();
        guard.lock();
        --callbackDepth;
    }
};

VirtualClock::VirtualClock() : state_(std::make_unique<State>()) {}
VirtualClock::~VirtualClock() = default;

Nanos VirtualClock::now() const {
    std::lock_guard guard(state_->lock);
    return state_->now;
}

TimerId VirtualClock::schedule(Nanos due, std::function<void()> callback) {
    std::lock_guard guard(state_->lock);
    return state_->timers.add(due, std::move(callback));
}

bool VirtualClock::cancel(TimerId id) {
    std::lock_guard guard(state_->lock);
    return state_->timers.remove(id);
}

void VirtualClock::waitForCallbacks() {
    // Callbacks run on the stepping thread only; from any other thread there is nothing running
    // once the stepper is between steps, and the stepper itself must not wait for itself.
}

bool VirtualClock::inCallback() const {
    std::lock_guard guard(state_->lock);
    return state_->callbackDepth > 0 && state_->stepper == std::this_thread::get_id();
}

void VirtualClock::advanceTo(Nanos t) {
    std::unique_lock guard(state_->lock);
    auto previousStepper = state_->stepper;
    state_->stepper = std::this_thread::get_id();
    while (!state_->timers.empty() && state_->nextDue() <= t) state_->fireNext(guard);
    if (t > state_->now) state_->now = t;
    state_->stepper = previousStepper;
    state_->timeMoved.notify_all();
}

std::size_t VirtualClock::runUntilIdle(Nanos limit) {
    std::size_t count = 0;
    for (;;) {
        Nanos due = nextDue();
        if (due < 0 || due > limit) return count;
        std::unique_lock guard(state_->lock);
        auto previousStepper = state_->stepper;
        state_->stepper = std::this_thread::get_id();
        state_->fireNext(guard);
        state_->stepper = previousStepper;
        ++count;
    }
}

void VirtualClock::setOwnerThread() {
    std::lock_guard guard(state_->lock);
    state_->owner = std::this_thread::get_id();
}

Nanos VirtualClock::nextDue() const {
    std::lock_guard guard(state_->lock);
    return state_->nextDue();
}

void VirtualClock::stallDispatch(Nanos from, Nanos length) {
    std::lock_guard guard(state_->lock);
    state_->stallFrom = from;
    state_->stallUntil = from + length;
}

bool VirtualClock::stepsOnThisThread() const {
    std::lock_guard guard(state_->lock);
    auto self = std::this_thread::get_id();
    return state_->stepper == self || (state_->stepper == std::thread::id{} && state_->owner == self);
}

void VirtualClock::sleepUntil(Nanos due) {
    std::unique_lock guard(state_->lock);
    auto self = std::this_thread::get_id();
    if (state_->stepper == self || (state_->stepper == std::thread::id{} && state_->owner == self)) {
        // Nobody else moves time for us: the sleeper steps the clock itself.
        guard.unlock();
        advanceTo(due);
        return;
    }
    ++state_->waiting;
    state_->timeMoved.wait(guard, [&] { return state_->now >= due; });
    --state_->waiting;
}

VirtualClock::Waiting::Waiting(VirtualClock& clock) : clock_(clock) {
    std::lock_guard guard(clock_.state_->lock);
    ++clock_.state_->waiting;
}

VirtualClock::Waiting::~Waiting() {
    std::lock_guard guard(clock_.state_->lock);
    --clock_.state_->waiting;
}

std::size_t VirtualClock::waitingThreads() const {
    std::lock_guard guard(state_->lock);
    return state_->waiting;
}

}  // namespace hv::kclock
