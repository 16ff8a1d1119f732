// A one-shot framework timer under a device: serialized with the device's callbacks, and carrying
// a context of the given type through which its callback finds the object that owns it.
#pragma once

#include <wdf/wdf.h>

// `owner` names the creating call in the debug message of a failure.
NTSTATUS createOneShotTimer(WDFDEVICE parent, PFN_WDF_TIMER callback, ULONG tolerableDelay,
                            PCWDF_OBJECT_CONTEXT_TYPE_INFO contextType, const char* owner, WDFTIMER* timer);
