/* The floor beside the control panel's idle figure: a process that only wakes every 40 ms to an
 * absolute deadline, as the panel's idle tick does, and does nothing else. What it costs is what
 * a 40 ms tick alone costs on the machine. */
#include <time.h>

int main(void) {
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
