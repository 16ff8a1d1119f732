#include "dialog_template.h"

#include <cstring>

namespace hv::win32 {
namespace {

WORD wordAt(const unsigned char*& p) {
    WORD w;
    std::memcpy(&w, p, sizeof w);
    p += sizeof w;
    return w;
}

std::u16string textAt(const unsigned char*& p) {
    std::u16string out;
    for (WORD w = wordAt(p); w != 0; w = wordAt(p)) out.push_back(static_cast<char16_t>(w));
    return out;
}

// A menu or class field: none, an ordinal, or a name.
void nameOrOrdinal(const unsigned char*& p, std::u16string* name, WORD* ordinal) {
    const unsigned char* start = p;
    WORD first = wordAt(p);
    if (first == 0) return;
    if (first == 0xFFFF) {
        *ordinal = wordAt(p);
        return;
    }
    p = start;
    *name = textAt(p);
}

}  // namespace

bool readDialogTemplate(const DLGTEMPLATE* source, DialogTemplate* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(source);
    WORD version[2];
    std::memcpy(version, p, sizeof version);
    if (version[0] == 1 && version[1] == 0xFFFF) return false;  // DLGTEMPLATEEX
    DLGTEMPLATE head;
    std::memcpy(&head, p, sizeof head);
    p += sizeof head;
    out->style = head.style;
    out->exStyle = head.dwExtendedStyle;
    out->controls = head.cdit;
    out->x = head.x;
    out->y = head.y;
    out->cx = head.cx;
    out->cy = head.cy;
    std::u16string menuName;
    WORD menuOrdinal = 0;
    nameOrOrdinal(p, &menuName, &menuOrdinal);
    out->hasMenu = !menuName.empty() || menuOrdinal != 0;
    WORD classOrdinal = 0;
    nameOrOrdinal(p, &out->className, &classOrdinal);
    out->classAtom = classOrdinal;
    out->title = textAt(p);
    return true;
}

}  // namespace hv::win32
