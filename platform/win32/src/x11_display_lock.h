// The lock every Xlib call of the X11 backend holds. A call that waits for a reply (XSync, a
// property read) reads whatever the server sent before it, events included, into the
// connection's own queue; the socket then no longer shows them, so the event thread, which
// sleeps on the socket, would not see them. Releasing the lock looks at that queue and, when it
// holds events, wakes the event thread through an eventfd it sleeps on beside the socket.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

namespace hv::win32::x11display {

class DisplayLock {
public:
    DisplayLock();
    ~DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

    // The connection whose queue unlock() looks at; until it is set, unlock() only unlocks.
    void watch(Display* display) { display_ = display; }

    void lock() { mutex_.lock(); }
    void unlock();

    // What the event thread polls beside the socket: readable once woken.
    int wakeFd() const { return wakeFd_; }
    // Wakes the event thread (also to have it stop); what it does then is for it to find out.
    void wake();
    // Called by the event thread once woken, before it reads the queue.
    void clearWake();

private:
    std::mutex mutex_;
    Display* display_ = nullptr;
    int wakeFd_ = -1;
};

}  // namespace hv::win32::x11display
