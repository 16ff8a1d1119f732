// The layer's standard cursor: the system arrow, loaded once at start-up and kept for the
// process. System cursors are shared and never destroyed, so exit only forgets that it started.
#include "library_parts.h"

namespace HV::UIA {
namespace {
bool gCursorsStarted = false;
HCURSOR gArrow = nullptr;
}  // namespace

bool initCursors() {
    if (gCursorsStarted) return true;
    gArrow = LoadCursorW(nullptr, IDC_ARROW);
    gCursorsStarted = true;
    return true;
}

void exitCursors() {
    gCursorsStarted = false;
}

HCURSOR standardCursor() {
    return gArrow;
}

}  // namespace HV::UIA
