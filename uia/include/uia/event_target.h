// The receiver of every UI event: an integer code, a pointer to the record the code fixes and one
// extra machine word (the elapsed milliseconds of an idle tick, a window's forward-to-application
// flag, or the application's pointer to its main-window variable). A receiver answers true when it
// handled the event.
#pragma once

#include <cstdint>

namespace HV::UIA {

struct IdleTimerEntry;

class EventTarget {
public:
    EventTarget() = default;
    EventTarget(const EventTarget&) = delete;
    EventTarget& operator=(const EventTarget&) = delete;
    virtual ~EventTarget() = default;

    // What senders call; the base passes the event on to handleEvent unchanged.
    virtual bool processEvent(std::uint32_t code, void* data, std::uintptr_t extra);
    virtual bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra);

    // An idle timer for this target on the running application's tick: the period is rounded to
    // the nearest multiple of the tick interval (at least one tick). Null without an application.
    IdleTimerEntry* startTimer(int periodMs, int priority);
    // Stops a timer this target started; a null entry or another target's entry is left alone.
    void stopTimer(IdleTimerEntry* entry);
};

}  // namespace HV::UIA
