// What BeginPaint takes from a window.
#pragma once

#include <win32/wintypes.h>

namespace hv::win32 {

// Takes the window's update area (client coordinates; empty when none) and whether its
// background was to be erased, and validates the window. False for an unknown window.
bool takeWindowUpdate(HWND hwnd, RECT* area, bool* erase);

}  // namespace hv::win32
