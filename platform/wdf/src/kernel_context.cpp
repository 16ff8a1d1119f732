/*
 * Holds the kernel's process-wide context: the active kernel clock, conversion between Windows
 * system time and clock time, each thread's IRQL, the bug check, the worker pools and the
 * framework log. setKernelClock fixes the system-time origin before it installs a clock, so every
 * later conversion uses one origin. On a virtual clock, system work is scheduled on the clock
 * itself and runs only when the clock is stepped; on a real clock it goes to a worker pool.
 */
#include <wdf/internal/kernel_context.h>

#include "thread_pool.h"

#include <kclock/real_clock.h>

#include <time.h>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace hv::wdf {

// ---- Clock ------------------------------------------------------------------------------------------------
namespace {

std::atomic<kclock::Clock*> installedClock{nullptr};

kclock::Clock& defaultClock() {
    static kclock::RealClock* clock = new kclock::RealClock;  // lives as long as the process
    return *clock;
}

// System time (100-ns units since 1601) when the kernel clock read 0.
LONGLONG systemTimeOrigin() {
    static const LONGLONG origin = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        constexpr LONGLONG kUnixEpochIn1601 = 116444736000000000LL;
        return kUnixEpochIn1601 + LONGLONG(now.tv_sec) * 10000000 + now.tv_nsec / 100;
    }();
    return origin;
}

}  // namespace

kclock::Clock& kernelClock() {
    kclock::Clock* clock = installedClock.load(std::memory_order_acquire);
    // With no installed clock, every caller shares one real clock that is never destroyed.
    return clock ? *clock : defaultClock();
}

void setKernelClock(kclock::Clock* clock) {
    // Called first so the origin is fixed by the first install, not by a later conversion.
    systemTimeOrigin();
    installedClock.store(clock, std::memory_order_release);
}

LONGLONG systemTimeAt(kclock::Nanos time) {
    return systemTimeOrigin() + time / kHundredNanos;
}

// Zero or negative values are relative and count from now: dueTime -10000 at now 5,000,000 ns
// gives 6,000,000. Positive values are absolute system times, rebased on the origin.
kclock::Nanos dueTimeToClock(LONGLONG dueTime) {
    kclock::Clock& clock = kernelClock();
    if (dueTime <= 0) return clock.now() - dueTime * kHundredNanos;
    return (dueTime - systemTimeOrigin()) * kHundredNanos;
}

// ---- IRQL
// -----------------------------------------------------------------------------------------------------
namespace {
// Each thread starts at PASSIVE_LEVEL and keeps its own level.
thread_local KIRQL threadIrql = PASSIVE_LEVEL;
}

KIRQL currentIrql() {
    return threadIrql;
}
void setCurrentIrql(KIRQL level) {
    threadIrql = level;
}

// Restores the level seen on entry, so scopes nest correctly.
IrqlScope::IrqlScope(KIRQL level) : previous_(threadIrql) {
    threadIrql = level;
}
IrqlScope::~IrqlScope() {
    threadIrql = previous_;
}

void requireIrqlAtMost(KIRQL maxIrql, const char* routine) {
    if (threadIrql > maxIrql) [[unlikely]]
        bugCheck("IRQL_NOT_LESS_OR_EQUAL: %s called at IRQL %d; it may only be called up to IRQL %d", routine,
                 threadIrql, maxIrql);
}

void bugCheck(const char* format, ...) {
    // Flushes stdout first so earlier output appears before the stop message; abort never returns.
    std::fflush(stdout);
    std::fputs("*** STOP (bug check): ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

// ---- System worker threads -------------------------------------------------------------------------------
namespace {

ThreadPool& systemWorkers() {
    static ThreadPool* pool = new ThreadPool("hv-sysworker", 32);  // threads may outlive static destruction
    return *pool;
}

ThreadPool& ioWorkers() {
    static ThreadPool* pool = new ThreadPool("hv-io", 256);
    return *pool;
}

}  // namespace

void queueSystemWork(std::function<void()> work) {
    kclock::Clock& clock = kernelClock();
    if (clock.isVirtual()) {
        // Due at the current time, so the work runs the next time the clock is stepped, at
        // PASSIVE_LEVEL.
        clock.schedule(clock.now(), [work = std::move(work)] {
            IrqlScope passive(PASSIVE_LEVEL);
            work();
        });
        return;
    }
    systemWorkers().post(std::move(work));
}

void drainSystemWork() {
    systemWorkers().drain();
}

void queueIoWork(std::function<void()> work) {
    ioWorkers().post(std::move(work));
}

bool tryQueueIoWork(std::function<void()> work) {
    return ioWorkers().tryPost(std::move(work));
}

void drainIoWork() {
    ioWorkers().drain();
}

// ---- Log
// ----------------------------------------------------------------------------------------------------------
namespace {
std::atomic<bool> logEnabled{false};
}

void setFrameworkLogEnabled(bool enabled) {
    logEnabled = enabled;
}
bool frameworkLogEnabled() {
    return logEnabled;
}

void frameworkLog(const char* format, ...) {
    if (!logEnabled) return;
    // Longer messages are cut to 1023 characters. When logging is off, nothing is formatted.
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "wdf: %s\n", line);
}

}  // namespace hv::wdf
