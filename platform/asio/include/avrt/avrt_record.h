// What the scheduler stand-in has been asked, for tests: the stand-in's own export, not one of
// Windows'. Read it from the loaded library with GetProcAddress(module, "HvAvrtReadRecord").
#pragma once

#include <win32/wintypes.h>

struct HvAvrtRecord {
    LONG joins;          // successful AvSetMmThreadCharacteristicsW calls
    LONG reverts;        // successful AvRevertMmThreadCharacteristics calls
    LONG activeTasks;    // joined and not reverted
    LONG lastPriority;   // of the last successful AvSetMmThreadPriority, or -100 when none
    DWORD lastThreadId;  // the thread of the last join
    WCHAR lastTask[32];  // the task name of the last join
};

using PHV_AVRT_READ_RECORD = void (*)(HvAvrtRecord* record);
