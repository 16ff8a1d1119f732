// What BeginPaint takes from a window.
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {

class RectRegion;

// Takes the window's update region (client coordinates; empty when none) and whether its
// background was to be erased, and validates the window. False for an unknown window.
bool takeWindowUpdate(HWND hwnd, RectRegion* area, bool* erase);
// Whether the window's frame is to be drawn again (it was shown, resized or its frame changed);
// asking clears it.
bool takeFramePaint(HWND hwnd);

}  // namespace hv::win32
