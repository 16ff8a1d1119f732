// The null display: a virtual screen without any display server. Windows keep their position
// and framebuffer (windowSurface); tests set the monitors and give mouse and keyboard input as a
// user would, then read what the windows did through the ordinary Win32 calls.
#pragma once

#include <win32/internal/display_backend.h>

namespace hv::win32::nulldisplay {

// One 1920 x 1080 monitor with a 40-pixel taskbar at the bottom, until a test says otherwise.
void setMonitors(std::vector<DisplayMonitor> monitors);
// Default monitors, pointer at (0, 0), no button or key held.
void resetForTests();

// The pointer moves to a screen point; buttons are VK_LBUTTON, VK_RBUTTON, VK_MBUTTON.
// Mouse input goes to the window holding the capture, else to the window under the pointer.
void moveMouse(int x, int y);
void pressMouse(int button);
void releaseMouse(int button);
void turnWheel(int delta, bool horizontal = false);
// The pointer is at a screen point over something not ours (a tray, another program's window):
// GetCursorPos reports it, and no window of ours hears of the move.
void placePointer(int x, int y);

// Key input goes to the focus window of the thread that owns the foreground window. The scan
// code is taken from the key when 0.
void pressKey(UINT virtualKey, UINT scanCode = 0, bool extended = false);
void releaseKey(UINT virtualKey, UINT scanCode = 0, bool extended = false);
// A key by its place on the keyboard: the current layout gives its virtual key (the keypad's
// digits only with Num Lock on).
void pressScanCode(UINT scanCode, bool extended = false);
void releaseScanCode(UINT scanCode, bool extended = false);
// "us" (the default after resetForTests) or "de"; the keyboard's window gets WM_INPUTLANGCHANGE.
// False for a layout that is not there.
bool setKeyboardLayout(const char* name);

}  // namespace hv::win32::nulldisplay
