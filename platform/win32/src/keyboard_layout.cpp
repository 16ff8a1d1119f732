// Scan codes and virtual keys of the US and German layouts, as Windows' layouts have them.
#include "keyboard_layout.h"

#include <array>
#include <atomic>

namespace hv::win32::keyboard {
namespace {

struct Layout {
    const char* name;
    HKL handle;
    std::array<BYTE, 0x59> scanToKey;  // non-extended scan codes, Num Lock off for the keypad
};

// The US layout; the keypad keys 0x47-0x53 are their navigation keys here.
constexpr std::array<BYTE, 0x59> kUsKeys = {
    0,           VK_ESCAPE,  '1',         '2',          '3',
    '4',         '5',        '6',  // 00
    '7',         '8',        '9',         '0',          VK_OEM_MINUS,
    VK_OEM_PLUS, VK_BACK,    VK_TAB,  // 08
    'Q',         'W',        'E',         'R',          'T',
    'Y',         'U',        'I',  // 10
    'O',         'P',        VK_OEM_4,    VK_OEM_6,     VK_RETURN,
    VK_LCONTROL, 'A',        'S',  // 18
    'D',         'F',        'G',         'H',          'J',
    'K',         'L',        VK_OEM_1,  // 20
    VK_OEM_7,    VK_OEM_3,   VK_LSHIFT,   VK_OEM_5,     'Z',
    'X',         'C',        'V',  // 28
    'B',         'N',        'M',         VK_OEM_COMMA, VK_OEM_PERIOD,
    VK_OEM_2,    VK_RSHIFT,  VK_MULTIPLY,  // 30
    VK_LMENU,    VK_SPACE,   VK_CAPITAL,  VK_F1,        VK_F2,
    VK_F3,       VK_F4,      VK_F5,  // 38
    VK_F6,       VK_F7,      VK_F8,       VK_F9,        VK_F10,
    VK_NUMLOCK,  VK_SCROLL,  VK_HOME,  // 40
    VK_UP,       VK_PRIOR,   VK_SUBTRACT, VK_LEFT,      VK_CLEAR,
    VK_RIGHT,    VK_ADD,     VK_END,  // 48
    VK_DOWN,     VK_NEXT,    VK_INSERT,   VK_DELETE,    0,
    0,           VK_OEM_102, VK_F11,  // 50
    VK_F12,                           // 58
};

// The German layout: Y and Z change places, and the punctuation keys carry other OEM keys.
constexpr std::array<BYTE, 0x59> germanKeys() {
    auto keys = kUsKeys;
    keys[0x0C] = VK_OEM_4;  // ß
    keys[0x0D] = VK_OEM_6;  // dead acute
    keys[0x15] = 'Z';
    keys[0x1A] = VK_OEM_1;     // ü
    keys[0x1B] = VK_OEM_PLUS;  // +
    keys[0x27] = VK_OEM_3;     // ö
    keys[0x28] = VK_OEM_7;     // ä
    keys[0x29] = VK_OEM_5;     // dead circumflex
    keys[0x2B] = VK_OEM_2;     // #
    keys[0x2C] = 'Y';
    keys[0x35] = VK_OEM_MINUS;  // -
    return keys;
}

const Layout kLayouts[] = {
    {"us", reinterpret_cast<HKL>(0x04090409), kUsKeys},
    {"de", reinterpret_cast<HKL>(0x04070407), germanKeys()},
};

std::atomic<const Layout*> gCurrent{&kLayouts[0]};

struct ExtendedKey {
    BYTE scan;
    BYTE key;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {0x1C, VK_RETURN}, {0x1D, VK_RCONTROL}, {0x35, VK_DIVIDE}, {0x38, VK_RMENU},  {0x47, VK_HOME},
    {0x48, VK_UP},     {0x49, VK_PRIOR},    {0x4B, VK_LEFT},   {0x4D, VK_RIGHT},  {0x4F, VK_END},
    {0x50, VK_DOWN},   {0x51, VK_NEXT},     {0x52, VK_INSERT}, {0x53, VK_DELETE}, {0x5B, VK_LWIN},
    {0x5C, VK_RWIN},   {0x5D, VK_APPS},
};

// The keypad's digit keys by scan code, for Num Lock on.
UINT keypadDigit(UINT scan) {
    static const BYTE digits[] = {VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, 0,          VK_NUMPAD4,
                                  VK_NUMPAD5, VK_NUMPAD6, 0,          VK_NUMPAD1, VK_NUMPAD2,
                                  VK_NUMPAD3, VK_NUMPAD0, VK_DECIMAL};
    return scan >= 0x47 && scan <= 0x53 ? digits[scan - 0x47] : 0;
}

}  // namespace

bool selectLayout(std::string_view name) {
    for (const Layout& layout : kLayouts) {
        if (name == layout.name) {
            gCurrent = &layout;
            return true;
        }
    }
    return false;
}

HKL currentLayout() {
    return gCurrent.load()->handle;
}

UINT virtualKeyForScan(UINT scan, bool extended, bool numLock) {
    scan &= 0xFF;
    if (extended) {
        for (const ExtendedKey& e : kExtendedKeys)
            if (e.scan == scan) return e.key;
        return 0;
    }
    if (numLock && keypadDigit(scan)) return keypadDigit(scan);
    const auto& keys = gCurrent.load()->scanToKey;
    return scan < keys.size() ? keys[scan] : 0;
}

UINT scanForVirtualKey(UINT virtualKey, bool* extended) {
    *extended = false;
    switch (virtualKey) {  // the generic modifier keys are their left keys
        case VK_SHIFT:
            virtualKey = VK_LSHIFT;
            break;
        case VK_CONTROL:
            virtualKey = VK_LCONTROL;
            break;
        case VK_MENU:
            virtualKey = VK_LMENU;
            break;
        default:
            break;
    }
    // The navigation keys are those of their own block (extended), not the keypad's.
    for (const ExtendedKey& e : kExtendedKeys) {
        if (e.key == virtualKey && virtualKey != VK_RETURN) {
            *extended = true;
            return e.scan;
        }
    }
    const auto& keys = gCurrent.load()->scanToKey;
    for (UINT scan = 1; scan < keys.size(); ++scan)
        if (keys[scan] == virtualKey || keypadDigit(scan) == virtualKey) return scan;
    return 0;
}

}  // namespace hv::win32::keyboard
