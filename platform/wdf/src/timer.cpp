// Framework timers on the kernel clock.
#include <wdf/internal/fx_sync.h>

namespace hv::wdf {

FxTimer::FxTimer(FxObject* parent, const WDF_TIMER_CONFIG& config)
    : FxObject(ObjectType::Timer, parent), config_(config) {}

// Each schedule takes a reference. fire drops it, or start or stop drops it when the clock cancels
// the expiry before it runs.
void FxTimer::schedule(kclock::Nanos due) {
    // Called with the lock held. The scheduled callback holds a reference of its own.
    reference();
    // The generation captured at scheduling lets fire recognize an expiry that a later start or
    // stop has replaced.
    std::uint64_t generation = generation_;
    clockTimer_ = kernelClock().schedule(due, [this, generation, due] { fire(generation, due); });
}

bool FxTimer::start(LONGLONG dueTime) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfTimerStart");
    kclock::Clock& clock = kernelClock();
    // A dueTime of 0 fires at the current clock time. Any other value goes through dueTimeToClock
    // and is rounded up to a clock tick.
    kclock::Nanos due = dueTime == 0 ? clock.now() : roundUpToTick(dueTimeToClock(dueTime));
    bool dropReference = false;
    bool wasPending;
    {
        std::lock_guard guard(lock_);
        if (isDeleted()) return false;
        wasPending = pending_;
        // If the clock cannot cancel the old expiry, that expiry still fires, finds the bumped
        // generation stale, and drops its own reference.
        if (pending_ && clock.cancel(clockTimer_)) dropReference = true;
        ++generation_;
        pending_ = true;
        schedule(due);
    }
    if (dropReference) dereference();
    // Returns TRUE when the timer was already pending and this start replaced it.
    return wasPending;
}

bool FxTimer::stop(bool wait) {
    if (wait) requireIrqlAtMost(PASSIVE_LEVEL, "WdfTimerStop with wait");
    bool dropReference = false;
    bool wasPending;
    {
        std::unique_lock guard(lock_);
        wasPending = pending_;
        if (pending_) {
            pending_ = false;
            ++generation_;
            if (kernelClock().cancel(clockTimer_)) dropReference = true;
        }
        // A stop called from within the timer's own callback skips the wait, which would otherwise
        // wait on itself forever.
        if (wait && runningThread_ != std::this_thread::get_id())
            idle_.wait(guard, [&] { return running_ == 0; });
    }
    if (dropReference) dereference();
    return wasPending;
}

void FxTimer::fire(std::uint64_t generation, kclock::Nanos due) {
    bool current;  // false: stopped or restarted after this expiry was scheduled
    {
        std::lock_guard guard(lock_);
        current = generation == generation_ && pending_;
        if (current) {
            pending_ = false;
            ++running_;
            if (config_.Period) {
                // A periodic timer keeps its cadence from the due time, not from the callback's end.
                pending_ = true;
                // For example, with due at 1000 ms and a Period of 250, the next expiry is due at
                // 1250 ms however long the callback takes.
                schedule(roundUpToTick(due + kclock::Nanos(config_.Period) * kclock::kMillisecond));
            }
        }
    }
    if (current) {
        // A passive-level timer runs on a system work item, with an ObjectRef keeping it alive.
        // Otherwise the callback runs here at DISPATCH_LEVEL.
        if (executionLevel() == WdfExecutionLevelPassive) {
            ObjectRef keep(this);
            queueSystemWork([this, keep] { runCallback(); });
        } else {
            IrqlScope dispatch(DISPATCH_LEVEL);
            runCallback();
        }
    }
    // Drops the reference that schedule took for this expiry, whether the expiry was current or
    // stale.
    dereference();
}

void FxTimer::runCallback() {
    {
        std::lock_guard guard(lock_);
        // The thread is recorded so stop can check whether it is being called from the callback's
        // own thread.
        runningThread_ = std::this_thread::get_id();
    }
    config_.EvtTimerFunc(handleAs<WDFTIMER>());
    std::lock_guard guard(lock_);
    runningThread_ = std::thread::id();
    --running_;
    idle_.notify_all();
}

void FxTimer::onCleanup() {
    // Cleanup waits for a running callback only when it happens at PASSIVE_LEVEL.
    stop(currentIrql() == PASSIVE_LEVEL);
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes, WDFTIMER* timer) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfTimerCreate");
    if (!timer) return STATUS_INVALID_PARAMETER;
    *timer = nullptr;
    if (!config || config->Size != sizeof(WDF_TIMER_CONFIG) || !config->EvtTimerFunc)
        return STATUS_INVALID_PARAMETER;
    if (!attributes || !attributes->ParentObject) return STATUS_INVALID_PARAMETER;  // a timer needs a parent
    FxObject* parent = objectFromHandle(attributes->ParentObject, "WdfTimerCreate");
    auto* object = new FxTimer(parent, *config);
    NTSTATUS status = object->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    *timer = object->handleAs<WDFTIMER>();
    return STATUS_SUCCESS;
}

BOOLEAN WdfTimerStart(WDFTIMER timer, LONGLONG dueTime) {
    return fromHandle<FxTimer>(timer, ObjectType::Timer, "WdfTimerStart")->start(dueTime) ? TRUE : FALSE;
}

BOOLEAN WdfTimerStop(WDFTIMER timer, BOOLEAN wait) {
    return fromHandle<FxTimer>(timer, ObjectType::Timer, "WdfTimerStop")->stop(wait) ? TRUE : FALSE;
}

WDFOBJECT WdfTimerGetParentObject(WDFTIMER timer) {
    return fromHandle<FxTimer>(timer, ObjectType::Timer, "WdfTimerGetParentObject")->parent();
}

}  // extern "C"
