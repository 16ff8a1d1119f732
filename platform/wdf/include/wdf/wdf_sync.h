// Timers, work items, spin locks and wait locks.
#pragma once

#include <wdf/wdf_object.h>

using EVT_WDF_TIMER = void(WDFTIMER timer);
using PFN_WDF_TIMER = EVT_WDF_TIMER*;

struct WDF_TIMER_CONFIG {
    ULONG Size;
    PFN_WDF_TIMER EvtTimerFunc;
    ULONG Period;  // milliseconds; 0: one-shot
    BOOLEAN AutomaticSerialization;
    ULONG TolerableDelay;
};
using PWDF_TIMER_CONFIG = WDF_TIMER_CONFIG*;

inline void WDF_TIMER_CONFIG_INIT(PWDF_TIMER_CONFIG config, PFN_WDF_TIMER evtTimerFunc) {
    std::memset(config, 0, sizeof(WDF_TIMER_CONFIG));
    config->Size = sizeof(WDF_TIMER_CONFIG);
    config->EvtTimerFunc = evtTimerFunc;
    config->AutomaticSerialization = TRUE;
}
inline void WDF_TIMER_CONFIG_INIT_PERIODIC(PWDF_TIMER_CONFIG config, PFN_WDF_TIMER evtTimerFunc,
                                           LONG period) {
    WDF_TIMER_CONFIG_INIT(config, evtTimerFunc);
    config->Period = static_cast<ULONG>(period);
}

using EVT_WDF_WORKITEM = void(WDFWORKITEM workItem);
using PFN_WDF_WORKITEM = EVT_WDF_WORKITEM*;

struct WDF_WORKITEM_CONFIG {
    ULONG Size;
    PFN_WDF_WORKITEM EvtWorkItemFunc;
    BOOLEAN AutomaticSerialization;
};
using PWDF_WORKITEM_CONFIG = WDF_WORKITEM_CONFIG*;

inline void WDF_WORKITEM_CONFIG_INIT(PWDF_WORKITEM_CONFIG config, PFN_WDF_WORKITEM evtWorkItemFunc) {
    std::memset(config, 0, sizeof(WDF_WORKITEM_CONFIG));
    config->Size = sizeof(WDF_WORKITEM_CONFIG);
    config->EvtWorkItemFunc = evtWorkItemFunc;
    config->AutomaticSerialization = TRUE;
}

extern "C" {

// A timer needs a parent (a device, a queue or another object of a device). Its callback runs at
// DISPATCH_LEVEL on the kernel clock, or at PASSIVE_LEVEL when the attributes ask for it.
NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes, WDFTIMER* timer);
// Negative due times are relative, positive ones absolute system times (100-ns units). True when
// the timer was already pending (and is now set to the new time).
BOOLEAN WdfTimerStart(WDFTIMER timer, LONGLONG dueTime);
// True when the timer was pending. With wait, returns only after a running callback has ended;
// waiting is only allowed at PASSIVE_LEVEL.
BOOLEAN WdfTimerStop(WDFTIMER timer, BOOLEAN wait);
WDFOBJECT WdfTimerGetParentObject(WDFTIMER timer);

// A work item needs a parent; its callback runs at PASSIVE_LEVEL on a system worker thread.
NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                           WDFWORKITEM* workItem);
void WdfWorkItemEnqueue(WDFWORKITEM workItem);
void WdfWorkItemFlush(WDFWORKITEM workItem);
WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM workItem);

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES spinLockAttributes, WDFSPINLOCK* spinLock);
// Raises to DISPATCH_LEVEL until the release. Acquiring a lock the thread already holds stops
// the process, as the system would deadlock.
void WdfSpinLockAcquire(WDFSPINLOCK spinLock);
void WdfSpinLockRelease(WDFSPINLOCK spinLock);

NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES lockAttributes, WDFWAITLOCK* lock);
// A null time-out waits for ever; STATUS_TIMEOUT when the lock was not taken in time.
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK lock, LONGLONG* timeout);
void WdfWaitLockRelease(WDFWAITLOCK lock);

}  // extern "C"
