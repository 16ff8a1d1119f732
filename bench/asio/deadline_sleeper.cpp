// hvdeadlinesleeper SECONDS: a bare thread that sleeps to an absolute deadline every millisecond
// for SECONDS, as the kernel clock's dispatch thread does for a 1 kHz timer, with the same timer
// slack and (HV_REALTIME_THREADS=1) the same priority. The reference the driver host's processor
// time is measured against; it prints its own: "cpu_ms <milliseconds> wakes <count>".
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kMaxSeconds = 24 * 60 * 60;
constexpr int kRefused = 2;

constexpr const char* kUsage =
    "usage: hvdeadlinesleeper SECONDS\n"
    "  Sleeps to an absolute deadline every millisecond for SECONDS (above 0, at most a day), as the\n"
    "  driver host's kernel clock does for a 1 kHz timer, then prints \"cpu_ms <milliseconds> wakes\n"
    "  <count>\": the processor time one such thread costs. HV_REALTIME_THREADS=1 gives it the\n"
    "  clock's priority. bench_asio_host_cpu runs it beside the driver host.\n";

int refuse(const std::string& what) {
    std::fprintf(stderr, "hvdeadlinesleeper: %s\n%s", what.c_str(), kUsage);
    return kRefused;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) return refuse("SECONDS is missing");
    if (argc > 2) return refuse(std::string("takes one argument, SECONDS, not also '") + argv[2] + "'");
    char* end = nullptr;
    const double seconds = std::strtod(argv[1], &end);
    if (end == argv[1] || *end || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds)
        return refuse("SECONDS takes a number above 0 and at most " + std::to_string(kMaxSeconds) +
                      ", not '" + argv[1] + "'");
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
