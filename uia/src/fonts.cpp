// Start and end of the font part within the layer's init and exit.
#include <uia/font_library.h>

#include "library_parts.h"

namespace HV::UIA {
namespace {
bool gFontsStarted = false;
}

bool initFonts() {
    if (gFontsStarted) return false;
    gFontsStarted = true;  // FreeType itself starts with the first font
    return true;
}

void exitFonts() {
    if (gFontsStarted) FontLibrary::defaultLibrary().shutdown();
    gFontsStarted = false;
}

}  // namespace HV::UIA
