// Keyboard messages: key presses and releases with their key and position codes, typed and dead
// characters, and the modifier mask whenever it changed. All of them go on to the application
// when the window leaves them.
#include <uia/events.h>
#include <uia/key_tables.h>
#include <uia/window_impl_win32.h>

namespace HV::UIA::DETAIL {

namespace {

// Alt held with a key other than Alt itself, or F10: the system keys that are keys of the program.
bool isProgramSystemKey(WPARAM wParam, LPARAM lParam) {
    return (((lParam >> 29) & 1) && wParam != VK_MENU) || wParam == VK_F10;
}

bool givesNothing(const KeyEventData& key) {
    return key.key == 0 && key.positionCode == -1;
}

}  // namespace

void WindowImplWin32::sendModifierChange() {
    const int modifiers = getModifierKeys();
    if (modifiers == lastModifiers_) return;
    lastModifiers_ = modifiers;
    // {modifier mask, 0}, in the shape of a key event so that key handlers may take it as one.
    KeyEventData change{modifiers, 0, false};
    send(Event::kModifiersChanged, &change, true);
}

LRESULT WindowImplWin32::keyDown(UINT message, WPARAM wParam, LPARAM lParam) {
    KeyEventData key = keyOfMessage(wParam, lParam, false);
    key.key |= getModifierKeys();
    if (!givesNothing(key) && send(Event::kKeyDown, &key, true)) return 0;
    return defaultProc(message, wParam, lParam);
}

LRESULT WindowImplWin32::keyUp(UINT message, WPARAM wParam, LPARAM lParam) {
    KeyEventData key = keyOfMessage(wParam, lParam, true);
    key.key |= getModifierKeys();
    const bool handled = !givesNothing(key) && send(Event::kKeyUp, &key, true);
    sendModifierChange();
    return handled ? 0 : defaultProc(message, wParam, lParam);
}

LRESULT WindowImplWin32::handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INPUTLANGCHANGE) {
        refreshKeyTables();
        return defaultProc(message, wParam, lParam);
    }
    if (owner_ && owner_->filterMessage(message, wParam, lParam)) return defaultProc(message, wParam, lParam);
    switch (message) {
        case WM_KEYDOWN:
        case WM_IME_KEYDOWN:
            sendModifierChange();
            return keyDown(message, wParam, lParam);
        case WM_SYSKEYDOWN:
            sendModifierChange();
            if (isProgramSystemKey(wParam, lParam)) return keyDown(message, wParam, lParam);
            return defaultProc(message, wParam, lParam);
        case WM_KEYUP:
        case WM_IME_KEYUP:
            return keyUp(message, wParam, lParam);
        case WM_SYSKEYUP:
            if (isProgramSystemKey(wParam, lParam)) return keyUp(message, wParam, lParam);
            sendModifierChange();
            return defaultProc(message, wParam, lParam);
        case WM_CHAR:
        case WM_IME_CHAR:
            if (wParam >= 32) {
                char16_t text[2] = {static_cast<char16_t>(wParam), 0};
                if (send(Event::kCharacter, text, true)) return 0;
            }
            return defaultProc(message, wParam, lParam);
        case WM_DEADCHAR:
            if (wParam != 0) {
                char16_t text[2] = {static_cast<char16_t>(wParam), 0};
                send(Event::kDeadKey, text, true);
            }
            return defaultProc(message, wParam, lParam);
        default:  // WM_SYSCHAR, WM_SYSDEADCHAR
            return defaultProc(message, wParam, lParam);
    }
}

}  // namespace HV::UIA::DETAIL
