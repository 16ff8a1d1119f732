// Requests of a layer whose work is still to come answer STATUS_NOT_IMPLEMENTED, so a client
// (and the protocol tests) can tell them from codes no layer serves.
#pragma once

#include <wdf/wdf.h>

inline void completeNotBuiltYet(WDFREQUEST request) { WdfRequestComplete(request, STATUS_NOT_IMPLEMENTED); }
