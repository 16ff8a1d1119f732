// Stands in for the cursor part until it lands (see library_parts.h).
#include "library_parts.h"

namespace HV::UIA {

bool initCursors() {
    return true;
}

void exitCursors() {}

}  // namespace HV::UIA
