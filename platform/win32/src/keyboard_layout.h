// The keyboard layouts of the stand-in: Windows' virtual keys and scan codes per layout, and the
// characters of keys, taken from xkbcommon's keymaps of the same layouts.
#pragma once

#include <win32/winuser.h>

#include <string_view>

namespace hv::win32::keyboard {

// "us" (the default) or "de"; false for a layout we do not have.
bool selectLayout(std::string_view name);
HKL currentLayout();

// The virtual key of a scan code in the current layout; keypad keys give their digit keys only
// with Num Lock on (as Windows' keypad does without Shift). 0 for none.
UINT virtualKeyForScan(UINT scan, bool extended, bool numLock);
// The scan code of a virtual key in the current layout (0 for none).
UINT scanForVirtualKey(UINT virtualKey, bool* extended);
// The character a key gives without modifiers (upper case for letters), with the top bit set for
// a dead key; 0 for none.
UINT plainCharacter(UINT virtualKey);

}  // namespace hv::win32::keyboard
