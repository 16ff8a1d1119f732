// TranslateMessage: key presses become character messages, by the US keyboard layout of the null
// display, and are queued so they are the next messages the thread takes.
#include "window_state.h"

namespace hv::win32::user {
namespace {

// The punctuation keys of the US layout: the character alone and with shift.
struct Punctuation {
    UINT vk;
    char16_t plain;
    char16_t shifted;
};
constexpr Punctuation kPunctuation[] = {
    {VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'},  {VK_OEM_COMMA, u',', u'<'}, {VK_OEM_MINUS, u'-', u'_'},
    {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},     {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},
    {VK_OEM_5, u'\\', u'|'},    {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'},
};

char16_t characterFor(UINT vk, bool shift, bool caps, bool ctrl, bool numLock) {
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return static_cast<char16_t>(vk - 'A' + 1);
        bool upper = shift != caps;
        return static_cast<char16_t>(upper ? vk : vk - 'A' + 'a');
    }
    if (ctrl) {
        switch (vk) {
            case VK_OEM_4:
                return 0x1B;
            case VK_OEM_5:
                return 0x1C;
            case VK_OEM_6:
                return 0x1D;
            case VK_BACK:
                return 0x7F;
            case VK_RETURN:
                return u'\n';
            default:
                return 0;
        }
    }
    if (vk >= '0' && vk <= '9') {
        static const char16_t shifted[] = u")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<char16_t>(vk);
    }
    for (const Punctuation& key : kPunctuation)
        if (key.vk == vk) return shift ? key.shifted : key.plain;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return numLock ? static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0)) : 0;
    switch (vk) {
        case VK_SPACE:
            return u' ';
        case VK_RETURN:
            return u'\r';
        case VK_BACK:
            return 0x08;
        case VK_TAB:
            return u'\t';
        case VK_ESCAPE:
            return 0x1B;
        case VK_MULTIPLY:
            return u'*';
        case VK_ADD:
            return u'+';
        case VK_SUBTRACT:
            return u'-';
        case VK_DECIMAL:
            return numLock ? u'.' : 0;
        case VK_DIVIDE:
            return u'/';
        default:
            return 0;
    }
}

}  // namespace
}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return TRUE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
    const bool ctrl = GetKeyState(VK_CONTROL) & 0x8000;
    const bool caps = GetKeyState(VK_CAPITAL) & 0x0001;
    const bool numLock = GetKeyState(VK_NUMLOCK) & 0x0001;
    char16_t c = characterFor(static_cast<UINT>(msg->wParam), shift, caps, ctrl, numLock);
    if (!c) return TRUE;
    MSG character = *msg;
    character.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    character.wParam = c;
    Guard guard(stateLock());
    postLocked(currentQueueLocked(), character, true);
    return TRUE;
}
