// Internal access to the eventfd behind an event, for handing events to the driver host and
// for adopting an event another process handed to us, and an event set made one step with what the
// setter publishes.
#pragma once

#include <win32/wintypes.h>

#include <functional>

namespace hv::win32 {

// The eventfd behind an event handle (borrowed: valid while the handle is open), or -1 when the
// handle is not an event.
int eventFdOfHandle(HANDLE handle);

// Sets the event and calls `publish` before any wait can take the set or any reset clear it, as
// one step: whoever sees what `publish` wrote finds the event set, and whoever takes the set finds
// what it wrote. `publish` must not wait or set; it is called even when the handle is no event
// (false).
bool setEventPublishing(HANDLE handle, const std::function<void()>& publish);

// A new event handle over an eventfd this process received; the handle takes ownership of fd.
HANDLE adoptEventFd(int fd, bool manualReset);

}  // namespace hv::win32
