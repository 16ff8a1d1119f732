// A trace of every call a host makes on the driver, with its arguments and result, written to
// the debugger output when the environment sets HV_ASIO_TRACE=1; silent (and cheap) otherwise.
#pragma once

bool callTraceEnabled();
void traceCall(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define HV_TRACE_CALL(...)                              \
    do {                                                \
        if (callTraceEnabled()) traceCall(__VA_ARGS__); \
    } while (0)
