// Stands in for the monitor part until it lands (see library_parts.h).
#include "library_parts.h"

namespace HV::UIA {

bool ensureMonitorTable() {
    return true;
}

void releaseMonitorTable() {}

}  // namespace HV::UIA
