// The monitor record used when the system reports no monitor at all.
#pragma once

#include <uia/monitors.h>

namespace HV::UIA::DETAIL {

// The primary screen, with the work area the taskbar leaves of it.
MonitorInfo primaryScreenRecord();

// The screen s less a taskbar window with the rectangle t, when that bar spans the screen's full
// height or width (its ends reach past the screen's edges).
void cutByTaskbarWindow(RECT& s, const RECT& t);
// The screen s less a taskbar at r as the shell reports it; its shape tells which edge it is on.
void cutByTaskbarPosition(RECT& s, const RECT& r);

}  // namespace HV::UIA::DETAIL
