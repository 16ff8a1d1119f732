// The key codes of key messages: a layout-dependent code from the virtual key (fixed for the keys
// with a name, the upper-case character of the current layout otherwise) and a layout-independent
// position code from the scan code (the character of the same place on a US keyboard). Both
// tables are process-wide, built once at the layer's init (the layout's characters at the first
// key that asks for one) and refreshed when the keyboard layout changes. UI thread only.
#pragma once

#include <uia/events.h>

#include <win32/windows.h>

namespace HV::UIA {

// Builds the tables on the first call, but for the layout's characters, which the first key code
// asked for reads; true on every call.
bool buildKeyTables();
// Recomputes the entries that depend on the keyboard layout.
void refreshKeyTables();
// The key code of a virtual key (0 when the key gives nothing). A character found now, not at
// the last refresh, is kept for the virtual key when `remember` is set.
int keyCodeFor(UINT virtualKey, UINT scanCode, bool remember);
// The position code at a scan-table index (the scan code, + 128 for keys of the keypad); -1 for
// none.
int positionCodeFor(int index);

// The key code (with the keypad bit, without modifiers) and the position code of a key message;
// `remember` as for keyCodeFor.
KeyEventData keyOfMessage(WPARAM wParam, LPARAM lParam, bool remember);

}  // namespace HV::UIA
