// Debug messages of the driver. They are printed only while the driver-global debug level is 1 or
// more; while the break switch is set as well, each message stops in the kernel debugger. Both are
// 0 when the driver loads and nothing in the driver sets them, so a shipped driver prints nothing.
#pragma once

#include <wdf/kernel_types.h>

extern "C" int g_hvDebugLevel;
extern "C" int g_hvDebugBreak;

// DbgPrintEx of the audio drivers' component at the error level.
void debugPrintAlways(const char* format, ...) DECLSPEC_PRINTF(1, 2);

// The arguments are not evaluated unless the level is raised.
#define HV_DEBUG_PRINT(...)                                     \
    do {                                                        \
        if (g_hvDebugLevel >= 1) debugPrintAlways(__VA_ARGS__); \
    } while (0)
