// ToUnicode: the characters of keys, from xkbcommon's keymap of the current layout, with Windows'
// rules for Ctrl, AltGr (Ctrl+Alt) and dead keys (kept per thread until the next key).
#include "keyboard_layout.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace hv::win32::keyboard {
namespace {

struct Keymaps {
    std::mutex lock;  // xkbcommon objects are not shared between threads without it
    xkb_context* context = nullptr;
    std::map<HKL, xkb_keymap*> byLayout;
};

Keymaps& keymaps() {
    static auto* k = new Keymaps;
    return *k;
}

xkb_keymap* keymapLocked(HKL layout) {
    auto& k = keymaps();
    auto it = k.byLayout.find(layout);
    if (it != k.byLayout.end()) return it->second;
    if (!k.context) k.context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!k.context) return nullptr;
    const bool german = layout == reinterpret_cast<HKL>(0x04070407);
    xkb_rule_names names{"evdev", "pc105", german ? "de" : "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(k.context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    k.byLayout[layout] = keymap;
    return keymap;
}

// The xkb key code of a Windows scan code: evdev numbers the main block as the scan codes do.
xkb_keycode_t keycodeFor(UINT virtualKey, UINT scan) {
    if (virtualKey == VK_DIVIDE) return 98 + 8;  // keypad slash, an extended key
    if (!scan) {
        bool extended = false;
        scan = scanForVirtualKey(virtualKey, &extended);
        if (extended) return 0;
    }
    return scan & 0xFF ? (scan & 0xFF) + 8 : 0;
}

struct Modifiers {
    bool shift, ctrl, alt, caps, numLock;
};

Modifiers modifiersOf(const BYTE* keys, UINT virtualKey) {
    Modifiers m{};
    if (!keys) return m;
    m.shift = keys[VK_SHIFT] & 0x80;
    m.ctrl = keys[VK_CONTROL] & 0x80;
    m.alt = keys[VK_MENU] & 0x80;
    m.caps = keys[VK_CAPITAL] & 0x01;
    // The virtual key already tells digit from navigation on the keypad.
    m.numLock = (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) || virtualKey == VK_DECIMAL;
    return m;
}

// The key's keysym and character under the modifiers; AltGr is the third level.
xkb_keysym_t keysymFor(xkb_keymap* keymap, xkb_keycode_t keycode, const Modifiers& m, bool altGr,
                       char32_t* utf32) {
    xkb_state* state = xkb_state_new(keymap);
    if (!state) return XKB_KEY_NoSymbol;
    auto mask = [&](const char* name) -> xkb_mod_mask_t {
        xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        return index == XKB_MOD_INVALID ? 0 : (1u << index);
    };
    xkb_mod_mask_t depressed = 0, locked = 0;
    if (m.shift) depressed |= mask(XKB_MOD_NAME_SHIFT);
    if (altGr)
        depressed |= mask("Mod5");
    else if (m.ctrl)
        depressed |= mask(XKB_MOD_NAME_CTRL);
    if (m.caps) locked |= mask(XKB_MOD_NAME_CAPS);
    if (m.numLock) locked |= mask(XKB_MOD_NAME_NUM);
    xkb_state_update_mask(state, depressed, 0, locked, 0, 0, 0);
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
    *utf32 = xkb_state_key_get_utf32(state, keycode);
    xkb_state_unref(state);
    return sym;
}

// The spacing character of a dead key, and the letters it composes with.
struct DeadKey {
    xkb_keysym_t sym;
    char16_t spacing;
    const char16_t* bases;
    const char16_t* composed;
};
const DeadKey kDeadKeys[] = {
    {XKB_KEY_dead_circumflex, u'^', u"aeiouAEIOU", u"âêîôûÂÊÎÔÛ"},
    {XKB_KEY_dead_acute, u'\u00B4', u"aeiouyAEIOUY", u"áéíóúýÁÉÍÓÚÝ"},
    {XKB_KEY_dead_grave, u'`', u"aeiouAEIOU", u"àèìòùÀÈÌÒÙ"},
    {XKB_KEY_dead_tilde, u'~', u"anoANO", u"ãñõÃÑÕ"},
    {XKB_KEY_dead_diaeresis, u'\u00A8', u"aeiouyAEIOU", u"äëïöüÿÄËÏÖÜ"},
};

const DeadKey* deadKey(xkb_keysym_t sym) {
    for (const DeadKey& d : kDeadKeys)
        if (d.sym == sym) return &d;
    return nullptr;
}

thread_local const DeadKey* tPendingDead = nullptr;

// What the key gives: a dead key (returned), else its character (0 for none).
const DeadKey* keyResult(UINT virtualKey, UINT scan, const BYTE* keys, char16_t* character) {
    *character = 0;
    const Modifiers m = modifiersOf(keys, virtualKey);
    const bool german = currentLayout() == reinterpret_cast<HKL>(0x04070407);
    const bool altGr = m.ctrl && m.alt;
    if (altGr && !german) return nullptr;  // Ctrl+Alt types nothing where there is no AltGr
    if (m.ctrl && !m.alt) {                // the control characters Windows gives for Ctrl
        if (virtualKey == VK_RETURN) return *character = u'\n', nullptr;
        if (virtualKey == VK_BACK) return *character = 0x7F, nullptr;
    }
    std::lock_guard guard(keymaps().lock);
    xkb_keymap* keymap = keymapLocked(currentLayout());
    const xkb_keycode_t keycode = keycodeFor(virtualKey, scan);
    if (!keymap || !keycode) return nullptr;
    char32_t utf32 = 0;
    xkb_keysym_t sym = keysymFor(keymap, keycode, m, altGr, &utf32);
    if (const DeadKey* dead = deadKey(sym)) return dead;
    if (m.ctrl && !altGr && utf32 >= 0x20 && utf32 != 0x7F) return nullptr;  // Ctrl with no control character
    if (utf32 && utf32 < 0x10000) *character = static_cast<char16_t>(utf32);
    return nullptr;
}

int writeOut(LPWSTR buffer, int length, std::u16string_view text) {
    for (int i = 0; i < length && i < static_cast<int>(text.size()); ++i) buffer[i] = text[i];
    if (length > static_cast<int>(text.size())) buffer[text.size()] = 0;
    return static_cast<int>(text.size());
}

}  // namespace

UINT plainCharacter(UINT virtualKey) {
    static const BYTE none[256] = {};
    char16_t character = 0;
    if (const DeadKey* dead = keyResult(virtualKey, 0, none, &character)) return 0x80000000u | dead->spacing;
    if (character >= u'a' && character <= u'z') character = static_cast<char16_t>(character - u'a' + u'A');
    return character;
}

}  // namespace hv::win32::keyboard

using namespace hv::win32::keyboard;

extern "C" {

int ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferLength,
                UINT flags, HKL) {
    if (scanCode & 0x8000) return 0;  // a key release
    const bool keepState = flags & 0x4;
    char16_t character = 0;
    const DeadKey* dead = keyResult(virtualKey, scanCode & 0xFF, keyState, &character);
    const DeadKey* pending = tPendingDead;
    if (!pending) {
        if (dead) {
            if (!keepState) tPendingDead = dead;
            writeOut(buffer, bufferLength, std::u16string(1, dead->spacing));
            return -1;
        }
        return character ? writeOut(buffer, bufferLength, std::u16string(1, character)) : 0;
    }
    if (!dead && !character) return 0;  // a modifier or other key leaves the dead key waiting
    if (!keepState) tPendingDead = nullptr;
    if (!dead) {
        if (character == u' ') return writeOut(buffer, bufferLength, std::u16string(1, pending->spacing));
        std::u16string_view bases = pending->bases;
        size_t at = bases.find(character);
        if (at != std::u16string_view::npos)
            return writeOut(buffer, bufferLength, std::u16string(1, pending->composed[at]));
        return writeOut(buffer, bufferLength, std::u16string{pending->spacing, character});
    }
    return writeOut(buffer, bufferLength, std::u16string{pending->spacing, dead->spacing});
}

int ToUnicode(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferLength,
              UINT flags) {
    return ToUnicodeEx(virtualKey, scanCode, keyState, buffer, bufferLength, flags, currentLayout());
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
    bool extended = false;
    switch (mapType) {
        case MAPVK_VK_TO_VSC:
            return scanForVirtualKey(code, &extended);
        case MAPVK_VSC_TO_VK:
        case MAPVK_VSC_TO_VK_EX: {
            UINT key = virtualKeyForScan(code, false, false);
            if (mapType == MAPVK_VSC_TO_VK) {
                if (key == VK_LSHIFT || key == VK_RSHIFT) return VK_SHIFT;
                if (key == VK_LCONTROL) return VK_CONTROL;
                if (key == VK_LMENU) return VK_MENU;
            }
            return key;
        }
        case MAPVK_VK_TO_CHAR:
            return plainCharacter(code);
        default:
            return 0;
    }
}

HKL GetKeyboardLayout(DWORD) {
    return currentLayout();
}

}  // extern "C"
