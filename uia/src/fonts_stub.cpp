// Stands in for the font part until it lands (see library_parts.h).
#include "library_parts.h"

namespace HV::UIA {
namespace {
bool gFontsStarted = false;
}

bool initFonts() {
    if (gFontsStarted) return false;
    gFontsStarted = true;
    return true;
}

void exitFonts() {
    gFontsStarted = false;
}

}  // namespace HV::UIA
