// The virtual-key table with its pristine copy, the scan table, and the key code of a key message.
#include <uia/key_tables.h>

#include "library_parts.h"

#include <algorithm>
#include <array>

namespace HV::UIA {
namespace {

constexpr int kKeypadOffset = 128;  // scan-table entries of the keypad follow the scan codes

struct KeyTables {
    std::array<int, 256> virtualKeys;
    std::array<int, 256> pristine;
    std::array<int, 256 + kKeypadOffset> scans;
    bool built = false;
    // The layout's characters are read at the first key that needs them, not at the layer's
    // start: reading them compiles the layout's keymap, which the first window does without.
    bool layoutRead = false;
};

KeyTables& tables() {
    static KeyTables t;
    return t;
}

struct Fixed {
    int index;
    int code;
};

constexpr int keypad(int character) {
    return Modifier::kKeypad | character;
}

constexpr Fixed kFixedVirtualKeys[] = {
    {VK_ESCAPE, Key::kEsc},     {VK_BACK, Key::kBackspace}, {VK_TAB, Key::kTab},
    {VK_RETURN, Key::kEnter},   {VK_INSERT, Key::kIns},     {VK_DELETE, Key::kDel},
    {VK_HOME, Key::kHome},      {VK_END, Key::kEnd},        {VK_PRIOR, Key::kPageUp},
    {VK_NEXT, Key::kPageDown},  {VK_UP, Key::kUp},          {VK_DOWN, Key::kDown},
    {VK_LEFT, Key::kLeft},      {VK_RIGHT, Key::kRight},    {VK_NUMLOCK, Key::kNumLock},
    {VK_MULTIPLY, keypad('*')}, {VK_ADD, keypad('+')},      {VK_SUBTRACT, keypad('-')},
    {VK_DECIMAL, keypad(',')},  {VK_DIVIDE, keypad('/')},
};

// Runs of consecutive scan codes whose codes are the characters of a text.
struct ScanRun {
    int first;
    const char* characters;
};

constexpr ScanRun kScanRuns[] = {
    {2, "1234567890-="}, {16, "QWERTYUIOP[]"}, {30, "ASDFGHJKL;\"~"}, {43, "\\ZXCVBNM,./"}, {57, " "},
};

constexpr Fixed kFixedScans[] = {
    {1, Key::kEsc},
    {14, Key::kBackspace},
    {15, Key::kTab},
    {28, Key::kEnter},
    {71, Key::kHome},
    {72, Key::kUp},
    {73, Key::kPageUp},
    {75, Key::kLeft},
    {77, Key::kRight},
    {79, Key::kEnd},
    {80, Key::kDown},
    {81, Key::kPageDown},
    {82, Key::kIns},
    {83, Key::kDel},
    {87, Key::kF1 + 10},
    {88, Key::kF1 + 11},
    {kKeypadOffset + 53, keypad('/')},
    {kKeypadOffset + 55, keypad('*')},
    {kKeypadOffset + 69, Key::kNumLock},
    {kKeypadOffset + 74, keypad('-')},
    {kKeypadOffset + 78, keypad('+')},
    {kKeypadOffset + 82, keypad('0')},
    {kKeypadOffset + 83, keypad(',')},
};

void writeFixedEntries(KeyTables& t) {
    for (const Fixed& f : kFixedVirtualKeys) t.virtualKeys[f.index] = f.code;
    for (int digit = 0; digit < 10; ++digit) t.virtualKeys[VK_NUMPAD0 + digit] = keypad('0' + digit);
    for (int n = 0; n < 12; ++n) t.virtualKeys[VK_F1 + n] = Key::kF1 + n;

    for (const ScanRun& run : kScanRuns)
        for (int i = 0; run.characters[i]; ++i)
            t.scans[run.first + i] = static_cast<unsigned char>(run.characters[i]);
    for (const Fixed& f : kFixedScans) t.scans[f.index] = f.code;
    for (int n = 0; n < 10; ++n) t.scans[59 + n] = Key::kF1 + n;
    // The keypad's digit block by rows: 7 8 9 / 4 5 6 / 1 2 3.
    for (int column = 0; column < 3; ++column) {
        t.scans[kKeypadOffset + 71 + column] = keypad('7' + column);
        t.scans[kKeypadOffset + 75 + column] = keypad('4' + column);
        t.scans[kKeypadOffset + 79 + column] = keypad('1' + column);
    }
}

const BYTE kNoKeysDown[256] = {};

// The upper-case form of the last character ToUnicode gives for the key with no key down; 0 when
// it gives none. A dead key counts as its one character (and stays pending in the layout).
int upperCharacterOf(UINT virtualKey, UINT scanCode) {
    WCHAR buffer[10] = {};
    int produced = ToUnicode(virtualKey, scanCode, kNoKeysDown, buffer, 10, 0);
    if (produced == 0) return 0;
    if (produced < 0) produced = 1;
    produced = std::min(produced, 10);
    const auto upper = reinterpret_cast<ULONG_PTR>(CharUpperW(
        reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<char16_t>(buffer[produced - 1])))));
    return static_cast<int>(upper & 0xFFFF);
}

}  // namespace

bool buildKeyTables() {
    KeyTables& t = tables();
    if (t.built) return true;
    t.virtualKeys.fill(-1);
    t.scans.fill(-1);
    writeFixedEntries(t);
    t.pristine = t.virtualKeys;
    t.built = true;
    return true;
}

void refreshKeyTables() {
    KeyTables& t = tables();
    t.virtualKeys = t.pristine;
    for (UINT virtualKey = 0; virtualKey < 256; ++virtualKey) {
        if (t.virtualKeys[virtualKey] != -1) continue;
        if (int character = upperCharacterOf(virtualKey, MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)))
            t.virtualKeys[virtualKey] = character;
    }
    // A dead key met in the loop is still pending in the layout: two spaces take it out.
    WCHAR buffer[10];
    ToUnicode(VK_SPACE, 57, kNoKeysDown, buffer, 10, 0);
    ToUnicode(VK_SPACE, 57, kNoKeysDown, buffer, 10, 0);
    t.layoutRead = true;
}

int keyCodeFor(UINT virtualKey, UINT scanCode, bool remember) {
    KeyTables& t = tables();
    if (t.built && !t.layoutRead) refreshKeyTables();
    if (virtualKey < 256 && t.virtualKeys[virtualKey] != -1) return t.virtualKeys[virtualKey];
    const int character = upperCharacterOf(virtualKey, scanCode);
    if (character && virtualKey < 256 && remember) t.virtualKeys[virtualKey] = character;
    return character;
}

int positionCodeFor(int index) {
    const auto& scans = tables().scans;
    return index >= 0 && index < static_cast<int>(scans.size()) ? scans[static_cast<std::size_t>(index)] : -1;
}

KeyEventData keyOfMessage(WPARAM wParam, LPARAM lParam, bool remember) {
    const auto virtualKey = static_cast<UINT>(wParam);
    const auto scanCode = static_cast<UINT>((lParam >> 16) & 0xFF);
    const bool extended = (lParam >> 24) & 1;
    int code = keyCodeFor(virtualKey, scanCode, remember);
    // The keypad's Enter, its navigation keys with Num Lock off, and the whole numeric block.
    const bool navigation = (virtualKey >= VK_PRIOR && virtualKey <= VK_DOWN) || virtualKey == VK_INSERT ||
                            virtualKey == VK_DELETE;
    if ((virtualKey == VK_RETURN && extended) || (navigation && !extended) ||
        (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_DIVIDE))
        code |= Modifier::kKeypad;
    const int index = static_cast<int>(scanCode) + ((code & Modifier::kKeypad) ? kKeypadOffset : 0);
    return KeyEventData{code, positionCodeFor(index), !((lParam >> 30) & 1)};
}

}  // namespace HV::UIA
