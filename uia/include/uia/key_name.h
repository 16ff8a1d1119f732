// The text shown beside a menu item for its shortcut: the modifier names ("Ctrl+", "Alt+",
// "Shift+", "Win+", the keypad's "Num ") followed by the key's name, each translated through the
// "keys" string table. UI thread only.
#pragma once

#include <string>

namespace HV::UIA {

// Appends the name of a key code (key value with the modifier mask ORed in). False, appending
// nothing, when the code has no key value.
bool keyName(int keyCode, std::u16string& out);

}  // namespace HV::UIA
