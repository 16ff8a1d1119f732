// The clock behind message timers, message times and double clicks. Tests take it over so that
// timers fire exactly when the test moves time on.
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {

// With manual true the clock stands still until advanceMessageClock; with false it follows the
// monotonic clock again. Switch before creating timers.
void useManualMessageClock(bool manual);
void advanceMessageClock(DWORD milliseconds);

}  // namespace hv::win32
