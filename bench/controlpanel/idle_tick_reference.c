/* The floor beside the control panel's idle figure: a process that only wakes every 40 ms to an
 * absolute deadline, as the panel's idle tick does, and does nothing else. What it costs is what
 * a 40 ms tick alone costs on the machine. */
#include "reference_arguments.h"

#include <time.h>

static const char kUsage[] =
    "usage: idle_tick_reference\n"
    "  Wakes every 40 ms to an absolute deadline and does nothing else, until a signal ends it: the\n"
    "  floor beside the control panel's idle processor time, which bench_controlpanel_screen\n"
    "  measures beside it. It takes no arguments.\n";

int main(int argc, char** argv) {
    const int status = referenceArguments(argc, argv, "idle_tick_reference", kUsage);
    if (status != kReferenceRuns) return status;
    enum { kTickNanoseconds = 40000000, kNanosecondsPerSecond = 1000000000 };
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += kTickNanoseconds;
        if (next.tv_nsec >= kNanosecondsPerSecond) {
            next.tv_nsec -= kNanosecondsPerSecond;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
}
