// What the framework stand-in shares with the kernel routines and the host: the kernel clock,
// IRQL bookkeeping, the system worker threads and bug checks.
#pragma once

#include <wdf/kernel_types.h>

#include <kclock/clock.h>

#include <functional>

struct _KEVENT;

namespace hv::wdf {

// ---- The kernel clock -------------------------------------------------------------------------------
// Every timer, work item, sleep and time-out of the kernel side runs on this clock. The host
// installs one before it loads a driver; without one, a real clock is made on first use.
kclock::Clock& kernelClock();
// Installs a clock (not owned; null goes back to the default real clock). Only while no timer of
// the framework is pending.
void setKernelClock(kclock::Clock* clock);

// 100-ns units, the kernel's unit for due times and intervals.
constexpr kclock::Nanos kHundredNanos = 100;
// The time a due time names: negative values are relative to now, positive ones absolute system
// times (100-ns units since 1601). The result is on the kernel clock.
kclock::Nanos dueTimeToClock(LONGLONG dueTime);
// The clock time rounded up to the next tick of the current timer resolution.
kclock::Nanos roundUpToTick(kclock::Nanos time);
// System time (100-ns units since 1601) at a kernel-clock time.
LONGLONG systemTimeAt(kclock::Nanos time);
// The clock tick now in force, in 100-ns units (15.625 ms unless a driver asked for less).
ULONG currentTimerResolution();
// The finest tick the timer hardware allows (5000, 0.5 ms, by default); tests raise it to see a
// driver lose its fine resolution.
void setFinestTimerResolution(ULONG finest);
// Back to the default tick, no driver request (the host does this at driver unload).
void resetTimerResolution();

// ---- IRQL -------------------------------------------------------------------------------------------------
KIRQL currentIrql();
void setCurrentIrql(KIRQL level);
// Runs a scope at a given IRQL and restores the previous one.
class IrqlScope {
public:
    explicit IrqlScope(KIRQL level);
    ~IrqlScope();
    IrqlScope(const IrqlScope&) = delete;
    IrqlScope& operator=(const IrqlScope&) = delete;

private:
    KIRQL previous_;
};
// Stops the process when the thread runs above maxIrql: a routine that may block was called where
// the system would stop with IRQL_NOT_LESS_OR_EQUAL.
void requireIrqlAtMost(KIRQL maxIrql, const char* routine);

// ---- Events of the driver's (kernel_events.cpp)
// ------------------------------------------------------------- KeSetEvent and KeResetEvent for them: the
// previous state.
LONG setDriverEvent(_KEVENT* event);
LONG resetDriverEvent(_KEVENT* event);

// ---- Bug checks ------------------------------------------------------------------------------------------
// A driver broke a rule the system enforces by stopping: print why and abort.
[[noreturn]] void bugCheck(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- System worker threads --------------------------------------------------------------------------------
// Runs work at PASSIVE_LEVEL on a system worker thread. On a virtual clock the work runs as a
// clock callback at the current time, on the thread that steps the clock, so tests stay exact.
void queueSystemWork(std::function<void()> work);
// Returns when every work item queued so far has run (for shutdown and tests).
void drainSystemWork();
// Runs work of the I/O path (presenting requests, host dispatch, closing files) on the I/O
// threads, at PASSIVE_LEVEL, whatever the clock. The work waits for a thread when the system
// refuses one now.
void queueIoWork(std::function<void()> work);
// The same for work its caller can refuse instead: false (the work dropped) when every I/O thread
// is busy and the system refuses another.
bool tryQueueIoWork(std::function<void()> work);
void drainIoWork();

// ---- Log of the framework -------------------------------------------------------------------------------
// The framework's own lines (hvhost's --log): written when enabled, prefixed "wdf: ".
void setFrameworkLogEnabled(bool enabled);
bool frameworkLogEnabled();
void frameworkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace hv::wdf
