// The modifier mask and the wheel notch shared by keyboard and mouse events.
#include <uia/events.h>

#include <win32/windows.h>

namespace HV::UIA {
namespace {

bool isDown(int virtualKey) {
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

}  // namespace

int getModifierKeys() {
    int mask = 0;
    if (isDown(VK_SHIFT)) mask |= Modifier::kShift;
    if (isDown(VK_CONTROL)) mask |= Modifier::kCtrl;
    if (isDown(VK_MENU)) mask |= Modifier::kAlt;
    // A Windows key counts only beside another modifier: alone it opens the system's start menu.
    if (mask != 0 && (isDown(VK_LWIN) || isDown(VK_RWIN))) mask |= Modifier::kWindows;
    return mask;
}

int getWheelDelta() {
    return WHEEL_DELTA;
}

}  // namespace HV::UIA
