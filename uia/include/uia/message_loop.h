// The guard of the message loop that keeps the idle timers alive: a thread timer's WM_TIMER comes
// only when the queue is otherwise empty, so a stream of posted application messages (0x0400 to
// 0x7FFF) would starve it.
#pragma once

#include <cstdint>

namespace HV::UIA {

// Runs the idle timers at once when they have not run for more than two tick intervals.
void preDispatchMessage();

namespace DETAIL {

// The performance-counter reading behind the guard; tests put a clock of their own in its place.
using CounterReader = std::int64_t (*)();
// Answers the reader it replaces; null restores the performance counter.
CounterReader setCounterReader(CounterReader reader);
std::int64_t readCounter();

// The time of the last idle-timer run, in counter ticks.
void noteIdleTimersRan(std::int64_t now);
std::int64_t lastIdleTimerRun();

}  // namespace DETAIL

}  // namespace HV::UIA
