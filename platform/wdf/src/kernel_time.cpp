// Time routines of the kernel: the performance counter, system time, the clock tick and its
// resolution, delays, and IRQL changes.
#include <wdf/internal/kernel_context.h>
#include <wdf/kernel.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace hv::wdf {
namespace {

constexpr ULONG kDefaultResolution = 156250;  // 15.625 ms, the system's tick when nobody asks for less
constexpr ULONG kDefaultFinest = 5000;

// current can be read without the lock; the other fields change only under it.
struct Resolution {
    std::mutex lock;
    ULONG finest = kDefaultFinest;
    bool driverRequest = false;
    ULONG requested = kDefaultResolution;
    std::atomic<ULONG> current{kDefaultResolution};

    // Example: a driver asks for 1000 while finest is 5000, so max gives 5000 and min keeps 5000.
    // With no driver request, the default applies.
    void updateLocked() {
        ULONG value = driverRequest ? std::max(requested, finest) : kDefaultResolution;
        current.store(std::min(value, kDefaultResolution), std::memory_order_release);
    }
};

Resolution& resolution() {
    static Resolution* r = new Resolution;
    return *r;
}

}  // namespace

ULONG currentTimerResolution() {
    // Read without the lock; it sees the last value that updateLocked stored.
    return resolution().current.load(std::memory_order_acquire);
}

void setFinestTimerResolution(ULONG finest) {
    Resolution& r = resolution();
    std::lock_guard guard(r.lock);
    // Clamped so that the finest limit never exceeds the default tick.
    r.finest = std::clamp<ULONG>(finest, 1, kDefaultResolution);
    r.updateLocked();
}

void resetTimerResolution() {
    Resolution& r = resolution();
    std::lock_guard guard(r.lock);
    r.finest = kDefaultFinest;
    r.driverRequest = false;
    r.requested = kDefaultResolution;
    r.updateLocked();
}

// Rounds up to a whole tick: with a 156250 resolution, the tick is 15,625,000 ns, and 20,000,000
// becomes 31,250,000. Times at or before zero become 0.
kclock::Nanos roundUpToTick(kclock::Nanos time) {
    kclock::Nanos tick = kclock::Nanos(currentTimerResolution()) * kHundredNanos;
    if (time <= 0) return 0;
    return (time + tick - 1) / tick * tick;
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

KIRQL KeGetCurrentIrql() {
    return currentIrql();
}

PKTHREAD KeGetCurrentThread() {
    // Each thread has its own char, so the address is distinct per thread and stable while the
    // thread lives.
    static thread_local char thread;
    return reinterpret_cast<PKTHREAD>(&thread);
}

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    KIRQL old = currentIrql();
    // A lower level is a bug check here; oldIrql must not be null.
    if (newIrql < old) bugCheck("IRQL_NOT_GREATER_OR_EQUAL: KeRaiseIrql to %d from %d", newIrql, old);
    *oldIrql = old;
    setCurrentIrql(newIrql);
}

void KeLowerIrql(KIRQL newIrql) {
    KIRQL old = currentIrql();
    if (newIrql > old) bugCheck("IRQL_NOT_LESS_OR_EQUAL: KeLowerIrql to %d from %d", newIrql, old);
    setCurrentIrql(newIrql);
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency) {
    // The frequency matches the counter's 100-ns units.
    if (performanceFrequency) performanceFrequency->QuadPart = 10000000;
    LARGE_INTEGER counter;
    counter.QuadPart = kernelClock().now() / kHundredNanos;
    return counter;
}

void KeQuerySystemTime(PLARGE_INTEGER currentTime) {
    currentTime->QuadPart = systemTimeAt(kernelClock().now());
}

void KeQuerySystemTimePrecise(PLARGE_INTEGER currentTime) {
    KeQuerySystemTime(currentTime);
}

ULONGLONG KeQueryInterruptTime() {
    return static_cast<ULONGLONG>(kernelClock().now() / kHundredNanos);
}

ULONG KeQueryTimeIncrement() {
    return currentTimerResolution();
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    requireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
    if (!interval) return STATUS_INVALID_PARAMETER;
    hv::kclock::Clock& clock = kernelClock();
    // A relative interval counts from now. The due time is rounded up to the tick, so the sleep
    // can last longer than asked.
    hv::kclock::Nanos due = roundUpToTick(dueTimeToClock(interval->QuadPart));
    if (due > clock.now()) clock.sleepUntil(due);
    return STATUS_SUCCESS;
}

ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution) {
    Resolution& r = resolution();
    std::lock_guard guard(r.lock);
    if (setResolution) {
        r.driverRequest = true;
        r.requested = std::clamp<ULONG>(desiredTime, 1, kDefaultResolution);
    } else {
        r.driverRequest = false;
    }
    r.updateLocked();
    // Returns the resolution in effect after the update, which can differ from desiredTime.
    return r.current.load(std::memory_order_relaxed);
}

}  // extern "C"
