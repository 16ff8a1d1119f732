// Stands in for the asynchronous-event part until it lands (see library_parts.h).
#include "library_parts.h"

namespace HV::UIA {

bool createAsyncEventWindow() {
    return true;
}

void destroyAsyncEventWindow() {}

}  // namespace HV::UIA
