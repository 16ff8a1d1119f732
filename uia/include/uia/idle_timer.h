// Idle timers: entries on the application's one thread timer. Every run of that timer counts as
// exactly one tick interval for every entry; an entry is delivered when its remaining time runs
// out. Entries live in a list sorted by descending priority, first come first served within one.
#pragma once

#include <win32/windows.h>

namespace HV::UIA {

class EventTarget;

struct IdleTimerEntry {
    IdleTimerEntry* previous = nullptr;
    IdleTimerEntry* next = nullptr;
    int period = 0;     // ms
    int remaining = 0;  // ms until the next delivery
    int priority = 0;
    EventTarget* target = nullptr;  // not owned
    int busy = 0;                   // deliveries of this entry in progress
    bool removed = false;           // removal was asked for while busy

    // One step of `elapsed` ms: delivers the idle-tick event when the entry is due, or skips a
    // delivery that overshot by more than half the step. An entry marked removed gets nothing.
    static void tick(IdleTimerEntry* entry, int elapsed);
};

// The period startTimer gives a request: the nearest multiple of the tick (a half-way request
// gets the lower one), never less than one tick.
int adjustTimerPeriod(int requestedMs, int tickMs);

// The thread timer's procedure: notes the time of this run and runs the application's timers
// when the id is the one it holds.
void CALLBACK idleTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

}  // namespace HV::UIA
