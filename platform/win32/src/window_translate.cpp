// TranslateMessage: key presses become character messages by the current keyboard layout, and
// are queued so they are the next messages the thread takes.
#include "window_state.h"

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return TRUE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    BYTE keys[256];
    GetKeyboardState(keys);
    WCHAR text[4];
    const UINT scan = static_cast<UINT>((msg->lParam >> 16) & 0xFF);
    const int n = ToUnicode(static_cast<UINT>(msg->wParam), scan, keys, text, 4, 0);
    if (n == 0) return TRUE;
    const bool system = msg->message == WM_SYSKEYDOWN;
    MSG character = *msg;
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    if (n < 0) {
        character.message = system ? WM_SYSDEADCHAR : WM_DEADCHAR;
        character.wParam = text[0];
        postLocked(queue, character, true);
        return TRUE;
    }
    character.message = system ? WM_SYSCHAR : WM_CHAR;
    for (int i = n - 1; i >= 0; --i) {  // each goes to the front: the last first
        character.wParam = text[i];
        postLocked(queue, character, true);
    }
    return TRUE;
}
