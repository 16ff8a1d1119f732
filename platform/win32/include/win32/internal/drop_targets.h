// The drop targets windows registered, for the display backend that delivers drops to them.
#pragma once

#include <win32/ole2.h>

namespace hv::win32 {

// The window's drop target with a reference added for the caller (Release it), or null.
IDropTarget* dropTargetOf(HWND hwnd);

}  // namespace hv::win32
