// The application's idle-timer list and the one thread timer that drives it.
#include <uia/application.h>

#include <uia/idle_timer.h>
#include <uia/message_loop.h>

namespace HV::UIA {

IdleTimerEntry* Application::addIdleTimer(EventTarget* target, int periodMs, int priority) {
    auto* entry = new IdleTimerEntry;
    entry->period = periodMs;
    entry->remaining = periodMs;
    entry->priority = priority;
    entry->target = target;

    const bool wasEmpty = idleHead_ == nullptr;
    IdleTimerEntry* before = idleHead_;
    while (before && before->priority >= priority) before = before->next;
    if (before) {
        entry->next = before;
        entry->previous = before->previous;
        if (before->previous) {
            before->previous->next = entry;
        } else {
            idleHead_ = entry;
        }
        before->previous = entry;
    } else {
        entry->previous = idleTail_;
        if (idleTail_) {
            idleTail_->next = entry;
        } else {
            idleHead_ = entry;
        }
        idleTail_ = entry;
    }
    if (wasEmpty) startTickTimer();
    return entry;
}

void Application::removeIdleTimer(IdleTimerEntry* entry) {
    if (!entry) return;
    if (entry->busy > 0) {
        // The run delivering it unlinks it once the delivery has returned.
        entry->removed = true;
    } else {
        if (entry->previous) {
            entry->previous->next = entry->next;
        } else {
            idleHead_ = entry->next;
        }
        if (entry->next) {
            entry->next->previous = entry->previous;
        } else {
            idleTail_ = entry->previous;
        }
        delete entry;
    }
    if (!idleHead_) stopTickTimer();
}

void Application::runIdleTimers() {
    for (IdleTimerEntry* entry = idleHead_; entry;) {
        IdleTimerEntry::tick(entry, tickInterval_);
        // Read after the delivery: the handler may have removed or added other entries.
        IdleTimerEntry* next = entry->next;
        if (entry->removed) removeIdleTimer(entry);
        entry = next;
    }
}

void Application::startTickTimer() {
    if (tickTimer_.id != 0) return;
    tickTimer_.id = SetTimer(nullptr, 1, static_cast<UINT>(tickInterval_), idleTimerProc);
    // The starvation guard measures from here until the first run.
    if (tickTimer_.id != 0) DETAIL::noteIdleTimersRan(DETAIL::readCounter());
}

void Application::stopTickTimer() {
    const UINT_PTR id = tickTimer_.id;
    if (id == 0) return;
    tickTimer_.id = 0;
    KillTimer(nullptr, id);
}

}  // namespace HV::UIA
