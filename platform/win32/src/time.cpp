// Clocks: the performance counter runs at 10 MHz over CLOCK_MONOTONIC, as on current Windows;
// the tick counts and timeGetTime are milliseconds of the same clock.
#include <win32/internal/last_error.h>
#include <win32/mmsystem.h>
#include <win32/winbase.h>

#include <ctime>
#include <map>
#include <mutex>

namespace {

std::int64_t monotonicNanoseconds() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Periods asked for with timeBeginPeriod and not yet ended, as Windows counts them per value.
struct TimerPeriods {
    std::mutex lock;
    std::map<UINT, unsigned> active;
};

TimerPeriods& timerPeriods() {
    static auto* periods = new TimerPeriods;
    return *periods;
}

}  // namespace

extern "C" {

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        hv::win32::setLastErrorInternal(ERROR_NOACCESS);
        return FALSE;
    }
    count->QuadPart = monotonicNanoseconds() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        hv::win32::setLastErrorInternal(ERROR_NOACCESS);
        return FALSE;
    }
    frequency->QuadPart = 10'000'000;
    return TRUE;
}

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(monotonicNanoseconds() / 1'000'000);
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

DWORD timeGetTime() {
    return GetTickCount();
}

MMRESULT timeBeginPeriod(UINT period) {
    if (period == 0) return TIMERR_NOCANDO;
    TimerPeriods& periods = timerPeriods();
    std::lock_guard guard(periods.lock);
    ++periods.active[period];
    return TIMERR_NOERROR;
}

// Only a period that was begun can be ended.
MMRESULT timeEndPeriod(UINT period) {
    TimerPeriods& periods = timerPeriods();
    std::lock_guard guard(periods.lock);
    auto it = periods.active.find(period);
    if (it == periods.active.end()) return TIMERR_NOCANDO;
    if (--it->second == 0) periods.active.erase(it);
    return TIMERR_NOERROR;
}

}  // extern "C"
