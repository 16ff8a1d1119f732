// Stands in for the window-class part until it lands (see library_parts.h).
#include "library_parts.h"

namespace HV::UIA {

bool registerWindowClass(int) {
    return true;
}

void unregisterWindowClass(int) {}

}  // namespace HV::UIA
