// Events in the driver's own storage: set, reset, and waits for them on the kernel clock. (Events of
// user processes, which the kernel reaches by handle, live in user_objects.cpp.)
#include <wdf/internal/kernel_context.h>
#include <wdf/kernel.h>

#include <kclock/virtual_clock.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>

namespace hv::wdf {
namespace {

using kclock::Nanos;

// How long a wait on the virtual clock's stepping thread sleeps in real time when no callback is
// pending, before it looks again (only another thread can signal then).
constexpr Nanos kIdleStepperNap = kclock::kMillisecond;

void futexWait(LONG* word, LONG expected, const timespec* relative) {
    ::syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, relative, nullptr, 0);
}

void futexWakeAll(LONG* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

timespec toTimespec(Nanos span) {
    if (span < 0) span = 0;
    return timespec{static_cast<time_t>(span / kclock::kSecond), static_cast<long>(span % kclock::kSecond)};
}

// True when the wait is satisfied; a synchronization event is taken by the one waiter it lets through.
bool takeSignal(PRKEVENT event) {
    if (event->Type == SynchronizationEvent)
        return InterlockedCompareExchange(&event->SignalState, 0, 1) == 1;
    return ReadAcquire(&event->SignalState) != 0;
}

// The thread that steps the virtual clock: nothing else moves time, so it runs the clock on from
// callback to callback (or up to the due time) until the event is signalled.
NTSTATUS waitSteppingTheClock(PRKEVENT event, kclock::VirtualClock& clock, std::optional<Nanos> due) {
    for (;;) {
        if (takeSignal(event)) return STATUS_SUCCESS;
        const Nanos now = clock.now();
        if (due && now >= *due) return STATUS_TIMEOUT;
        const Nanos next = clock.nextDue();
        if (next < 0 && !due) {
            const timespec nap = toTimespec(kIdleStepperNap);
            futexWait(&event->SignalState, 0, &nap);
            continue;
        }
        Nanos target = next < 0 ? *due : std::max(next, now);
        if (due) target = std::min(target, *due);
        clock.sleepUntil(target);
    }
}

// Any other thread on the virtual clock: it sleeps until the event is signalled or the stepper
// passes the due time, and counts as waiting for the stepper meanwhile.
NTSTATUS waitForTheStepper(PRKEVENT event, kclock::VirtualClock& clock, std::optional<Nanos> due) {
    auto expired = std::make_shared<std::atomic<bool>>(false);
    kclock::TimerId timer = 0;
    if (due) {
        LONG* word = &event->SignalState;
        timer = clock.schedule(*due, [expired, word] {
            expired->store(true);
            futexWakeAll(word);
        });
    }
    // Counted as waiting only once the time-out is set: the stepper may move the clock as soon as
    // it sees every thread waiting.
    kclock::VirtualClock::Waiting waiting(clock);
    // The time-out leaves the event's word as it is, so its wake can come between the check and
    // the sleep: each sleep is short in real time, and the loop looks again.
    const timespec nap = toTimespec(kIdleStepperNap);
    for (;;) {
        if (takeSignal(event)) {
            if (timer) clock.cancel(timer);
            return STATUS_SUCCESS;
        }
        if (expired->load()) return STATUS_TIMEOUT;
        futexWait(&event->SignalState, 0, due ? &nap : nullptr);
    }
}

NTSTATUS waitInRealTime(PRKEVENT event, kclock::Clock& clock, std::optional<Nanos> due) {
    for (;;) {
        if (takeSignal(event)) return STATUS_SUCCESS;
        if (!due) {
            futexWait(&event->SignalState, 0, nullptr);
            continue;
        }
        const Nanos left = *due - clock.now();
        if (left <= 0) return STATUS_TIMEOUT;
        const timespec relative = toTimespec(left);
        futexWait(&event->SignalState, 0, &relative);
    }
}

}  // namespace

LONG setDriverEvent(PRKEVENT event) {
    const LONG previous = InterlockedExchange(&event->SignalState, 1);
    if (previous == 0) futexWakeAll(&event->SignalState);
    return previous;
}

LONG resetDriverEvent(PRKEVENT event) {
    return InterlockedExchange(&event->SignalState, 0);
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    if (!event) bugCheck("KeInitializeEvent: null event");
    *event = _KEVENT{type, state ? 1 : 0, 0, -1, nullptr};
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
    auto* event = static_cast<PRKEVENT>(object);
    if (!event) bugCheck("KeWaitForSingleObject: null object");
    if (event->Fd >= 0)
        bugCheck("KeWaitForSingleObject: waits for an event of a user process are not supported");
    if (timeout && timeout->QuadPart == 0) {
        requireIrqlAtMost(DISPATCH_LEVEL, "KeWaitForSingleObject");
        return takeSignal(event) ? STATUS_SUCCESS : STATUS_TIMEOUT;
    }
    requireIrqlAtMost(APC_LEVEL, "KeWaitForSingleObject");
    hv::kclock::Clock& clock = kernelClock();
    std::optional<hv::kclock::Nanos> due;
    if (timeout) due = roundUpToTick(dueTimeToClock(timeout->QuadPart));
    if (!clock.isVirtual()) return waitInRealTime(event, clock, due);
    auto& virtualClock = static_cast<hv::kclock::VirtualClock&>(clock);
    if (virtualClock.stepsOnThisThread()) return waitSteppingTheClock(event, virtualClock, due);
    return waitForTheStepper(event, virtualClock, due);
}

}  // extern "C"
