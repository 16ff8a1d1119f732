// Clipboard formats registered by name. Included by winuser.h.
#pragma once

#include <win32/winbase.h>

extern "C" {

// Names are matched without case; the first registration of a name gives the next id from
// 0xC000, and every later one answers the same id. 0 (last error set) for an empty name or when
// the ids are used up.
UINT RegisterClipboardFormatW(LPCWSTR name);
UINT RegisterClipboardFormatA(LPCSTR name);
}
