// The multimedia class scheduler's thread calls (Avrt.dll). Programs of this system load the
// library at run time and resolve these by name; the types below are what they cast to.
#pragma once

#include <win32/wintypes.h>

enum AVRT_PRIORITY : int {
    AVRT_PRIORITY_VERYLOW = -2,
    AVRT_PRIORITY_LOW = -1,
    AVRT_PRIORITY_NORMAL = 0,
    AVRT_PRIORITY_HIGH = 1,
    AVRT_PRIORITY_CRITICAL = 2,
};

// Errors of the scheduler.
#define ERROR_INVALID_TASK_NAME 1550L
#define ERROR_INVALID_TASK_INDEX 1551L

using PAV_SET_MM_THREAD_CHARACTERISTICS_W = HANDLE (*)(LPCWSTR taskName, LPDWORD taskIndex);
using PAV_SET_MM_THREAD_PRIORITY = BOOL (*)(HANDLE avrtHandle, AVRT_PRIORITY priority);
using PAV_REVERT_MM_THREAD_CHARACTERISTICS = BOOL (*)(HANDLE avrtHandle);
