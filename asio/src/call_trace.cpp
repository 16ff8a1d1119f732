#include "call_trace.h"

#include <win32/windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool callTraceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("HV_ASIO_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void traceCall(const char* format, ...) {
    char line[256] = "ASIO: ";
    const std::size_t prefix = std::strlen(line);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
    va_end(args);
    std::strcat(line, "\n");
    OutputDebugStringA(line);
}
