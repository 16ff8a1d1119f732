#include "debug_print.h"

#include <wdf/kernel.h>

#include <cstdarg>

extern "C" {
int g_hvDebugLevel = 0;
int g_hvDebugBreak = 0;
}

namespace {
constexpr ULONG kAudioDriverComponent = 79;  // DPFLTR_IHVAUDIO_ID
}

void debugPrintAlways(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vDbgPrintEx(kAudioDriverComponent, DPFLTR_ERROR_LEVEL, format, args);
    va_end(args);
    if (g_hvDebugBreak) DbgBreakPoint();
}
