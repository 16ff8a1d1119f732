#include <uia/key_name.h>

#include <uia/events.h>

#include <gp/string_table.h>

#include <array>
#include <cstdint>

namespace HV::UIA {
namespace {

struct KeyNameEntry {
    int code;
    const char* name;
};

constexpr std::array<KeyNameEntry, 5> kModifierNames{{
    {Modifier::kCtrl, "Ctrl+"},
    {Modifier::kAlt, "Alt+"},
    {Modifier::kShift, "Shift+"},
    {Modifier::kWindows, "Win+"},
    {Modifier::kKeypad, "Num "},
}};

constexpr std::array<KeyNameEntry, 31> kKeyNames{{
    {Key::kEsc, "Esc"},           {Key::kBackspace, "BkSp"}, {Key::kTab, "Tab"},
    {Key::kCapsLock, "CapsLock"}, {Key::kEnter, "Enter"},    {Key::kShift, "Shift"},
    {Key::kCtrl, "Ctrl"},         {Key::kIns, "Ins"},        {Key::kDel, "Del"},
    {Key::kHome, "Home"},         {Key::kEnd, "End"},        {Key::kPageUp, "PgUp"},
    {Key::kPageDown, "PgDn"},     {Key::kUp, "Up"},          {Key::kDown, "Down"},
    {Key::kLeft, "Left"},         {Key::kRight, "Right"},    {Key::kNumLock, "NumLock"},
    {Key::kSpace, "Space"},       {Key::kF1, "F1"},          {Key::kF1 + 1, "F2"},
    {Key::kF1 + 2, "F3"},         {Key::kF1 + 3, "F4"},      {Key::kF1 + 4, "F5"},
    {Key::kF1 + 5, "F6"},         {Key::kF1 + 6, "F7"},      {Key::kF1 + 7, "F8"},
    {Key::kF1 + 8, "F9"},         {Key::kF1 + 9, "F10"},     {Key::kF1 + 10, "F11"},
    {Key::kF1 + 11, "F12"},
}};

// Created on first use and kept until exit, so the names can be localised.
HV::GP::StringTable& keyStrings() {
    static auto* table = new HV::GP::StringTable("keys");
    return *table;
}

}  // namespace

bool keyName(int keyCode, std::u16string& out) {
    const int key = keyCode & Key::kMask;
    if (key == 0) return false;
    for (const KeyNameEntry& modifier : kModifierNames) {
        if (keyCode & modifier.code) out += keyStrings().get(modifier.name);
    }
    for (const KeyNameEntry& entry : kKeyNames) {
        if (entry.code == key) {
            out += keyStrings().get(entry.name);
            return true;
        }
    }
    out += static_cast<char16_t>(keyCode & 0xFFFF);
    return true;
}

}  // namespace HV::UIA
