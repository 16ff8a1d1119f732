#include <uia/idle_timer.h>

#include <uia/application.h>
#include <uia/event_target.h>
#include <uia/events.h>
#include <uia/message_loop.h>

#include <climits>

namespace HV::UIA {
namespace {

// Keeps the busy count right even when a handler throws.
class BusyScope {
public:
    explicit BusyScope(IdleTimerEntry* entry) : entry_(entry) { ++entry_->busy; }
    ~BusyScope() { --entry_->busy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    IdleTimerEntry* entry_;
};

}  // namespace

void IdleTimerEntry::tick(IdleTimerEntry* entry, int elapsed) {
    BusyScope busy(entry);
    // A timer stopped during its own delivery may still be ticked by a run nested in that
    // delivery (a modal loop); it must not hear from the timer again.
    if (entry->removed) return;
    entry->remaining -= elapsed;
    if (entry->remaining > 0) return;
    const int overshoot = -entry->remaining;
    if (2LL * overshoot > elapsed) {
        // Skip this delivery and carry the overshoot. A period below half a step would drive the
        // carried sum ever lower; it restarts from the period instead.
        const int carried = entry->period + entry->remaining;
        entry->remaining = carried > 0 ? carried : entry->period;
        return;
    }
    entry->remaining = entry->period;
    IdleTickData data{entry, entry->period};
    entry->target->processEvent(Event::kIdleTick, &data, static_cast<std::uintptr_t>(elapsed));
}

int adjustTimerPeriod(int requestedMs, int tickMs) {
    if (requestedMs <= tickMs) return tickMs;
    const long long lower = static_cast<long long>(requestedMs / tickMs) * tickMs;
    const long long period = tickMs / 2 + lower < requestedMs ? lower + tickMs : lower;
    return period > INT_MAX ? static_cast<int>(lower) : static_cast<int>(period);
}

void CALLBACK idleTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    DETAIL::noteIdleTimersRan(DETAIL::readCounter());
    Application* application = Application::instance();
    if (application && id != 0 && id == application->tickTimerId()) application->runIdleTimers();
}

}  // namespace HV::UIA
