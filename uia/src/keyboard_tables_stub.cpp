// Stands in for the keyboard part until it lands (see library_parts.h).
#include "library_parts.h"

namespace HV::UIA {

void buildKeyTables() {}

}  // namespace HV::UIA
