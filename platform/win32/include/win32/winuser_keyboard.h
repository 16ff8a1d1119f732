// Keyboard layouts: virtual keys, scan codes and the characters keys give. Included by winuser.h.
#pragma once

#include <win32/winbase.h>

#define MAPVK_VK_TO_VSC 0u
#define MAPVK_VSC_TO_VK 1u
#define MAPVK_VK_TO_CHAR 2u
#define MAPVK_VSC_TO_VK_EX 3u

using HKL = HANDLE;

extern "C" {

// 1 character (or 2 when a dead key met a key it does not combine with), -1 for a dead key
// (its spacing character is written; the next key combines with it), 0 for none.
int ToUnicode(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferLength,
              UINT flags);
int ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferLength,
                UINT flags, HKL layout);
UINT MapVirtualKeyW(UINT code, UINT mapType);
HKL GetKeyboardLayout(DWORD threadId);
}
