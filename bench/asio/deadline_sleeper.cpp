// hvdeadlinesleeper SECONDS: a bare thread that sleeps to an absolute deadline every millisecond
// for SECONDS, as the kernel clock's dispatch thread does for a 1 kHz timer, with the same timer
// slack and (HV_REALTIME_THREADS=1) the same priority. The reference the driver host's processor
// time is measured against; it prints its own: "cpu_ms <milliseconds> wakes <count>".
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: hvdeadlinesleeper SECONDS\n");
        return 2;
    }
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (const char* wanted = std::getenv("HV_REALTIME_THREADS"); wanted && std::strcmp(wanted, "1") == 0) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 20;
        (void)::sched_setscheduler(0, SCHED_FIFO, &param);
    }
    const long wakes = static_cast<long>(seconds * 1000);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long i = 0; i < wakes; ++i) {
        due.tv_nsec += 1000000;
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("cpu_ms %.1f wakes %ld\n", ms, wakes);
    return 0;
}
