// The multimedia timer calls of the Win32 stand-in.
#pragma once

#include <win32/wintypes.h>

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

using MMRESULT = UINT;

extern "C" {

// Milliseconds since an arbitrary start, from the monotonic clock; wraps like GetTickCount.
DWORD timeGetTime();
// The clock here is always precise to the millisecond, so a period changes nothing; requests are
// counted per period as Windows counts them, and only a period that was begun can be ended.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
}
