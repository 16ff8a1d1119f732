#include "debug_print.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
int g_hvDebugLevel = 0;
}

void debugPrintAlways(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
