// The lengths a control code needs, checked in one place. `kControlCodeRules` (driver/public)
// states every code's input and output lengths and the status a short one gets; each layer's
// dispatch asks here once it has taken a code as its own, before any handler runs, so handlers
// rely on the lengths their rule states and restate none of them. The kernel's input checks are
// its boundary: one copy of each rule, the one user mode and the fuzzer read too.
#pragma once

#include <wdf/wdf.h>

// True when the request's lengths meet its code's rule (or the code has none). Otherwise the
// request is completed here with the rule's status, and false.
bool requestLengthsFit(WDFREQUEST request, ULONG ioControlCode, size_t outputBufferLength,
                       size_t inputBufferLength);
