// Reading an in-memory dialog template: the fixed head, then the menu, the class and the title,
// each a 16-bit word sequence (0: none; 0xFFFF and an ordinal; else zero-terminated text).
#pragma once

#include <win32/winuser_dialog.h>

#include <string>

namespace hv::win32 {

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string className;          // empty: the dialog class
    ATOM classAtom = 0;
    std::u16string title;
    bool hasMenu = false;
    int controls = 0;
};

// False for what dialogs here do not support: the extended template.
bool readDialogTemplate(const DLGTEMPLATE* source, DialogTemplate* out);

}  // namespace hv::win32
