// Internal access to the eventfd behind an event, for handing events to the driver host and
// for adopting an event another process handed to us.
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {

// The eventfd behind an event handle (borrowed: valid while the handle is open), or -1 when the
// handle is not an event.
int eventFdOfHandle(HANDLE handle);

// A new event handle over an eventfd this process received; the handle takes ownership of fd.
HANDLE adoptEventFd(int fd, bool manualReset);

}  // namespace hv::win32
