// hvdeadlinesleeper SECONDS [--fair | --fair-one-cpu]: a bare thread that sleeps to an absolute
// deadline every millisecond for SECONDS, as the kernel clock's dispatch thread does for a 1 kHz
// timer, with the same timer slack and (HV_REALTIME_THREADS=1) the same priority. The reference the
// driver host's processor time is measured against; it prints its own: "cpu_ms <milliseconds> wakes
// <count>". --fair: at each tick the thread also wakes a client thread on another CPU through an
// eventfd and moves a timer file, as any 1 kHz design that serves a client does (the fair floor).
// --fair-one-cpu: the same with the client kept on the ticking thread's CPU, as the floor was once
// measured, so the two can be set side by side.
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr int kMaxSeconds = 24 * 60 * 60;
constexpr int kRefused = 2;
constexpr long kTimerFileAheadNs = 10000000;  // where the timer file is moved to: never reached

constexpr const char* kUsage =
    "usage: hvdeadlinesleeper SECONDS [--fair | --fair-one-cpu]\n"
    "  Sleeps to an absolute deadline every millisecond for SECONDS (above 0, at most a day), as the\n"
    "  driver host's kernel clock does for a 1 kHz timer, then prints \"cpu_ms <milliseconds> wakes\n"
    "  <count>\": the processor time one such thread costs. HV_REALTIME_THREADS=1 gives it the\n"
    "  clock's priority. --fair: each tick also wakes a client thread on another CPU through an\n"
    "  eventfd and moves a timer file, as any 1 kHz design serving a client does. --fair-one-cpu:\n"
    "  the same with the client on the ticking thread's CPU (the floor as once measured). The host's\n"
    "  processor-time benchmark (bench/asio/host-cpu.sh) runs it beside the driver host.\n";

int refuse(const std::string& what) {
    std::fprintf(stderr, "hvdeadlinesleeper: %s\n%s", what.c_str(), kUsage);
    return kRefused;
}

// The client: on the CPUs it is given, it reads the eventfd until told to stop.
void runClient(int event, cpu_set_t cpus) {
    (void)::pthread_setaffinity_np(::pthread_self(), sizeof cpus, &cpus);
    std::uint64_t count = 0;
    while (::read(event, &count, sizeof count) == sizeof count && count < UINT32_MAX) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const char* secondsText = nullptr;
    bool fair = false;
    bool clientOnTickerCpu = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--fair" || std::string_view(argv[i]) == "--fair-one-cpu") {
            fair = true;
            clientOnTickerCpu = std::string_view(argv[i]) == "--fair-one-cpu";
        } else if (!secondsText)
            secondsText = argv[i];
        else
            return refuse(std::string("takes one argument, SECONDS, not also '") + argv[i] + "'");
    }
    if (!secondsText) return refuse("SECONDS is missing");
    char* end = nullptr;
    const double seconds = std::strtod(secondsText, &end);
    if (end == secondsText || *end || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds)
        return refuse("SECONDS takes a number above 0 and at most " + std::to_string(kMaxSeconds) +
                      ", not '" + secondsText + "'");
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // The ticking thread keeps to the CPU it starts on; the client, started before the priority
    // is raised, runs at the ordinary one.
    const int event = fair ? ::eventfd(0, EFD_CLOEXEC) : -1;
    const int timerFile = fair ? ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC) : -1;
    std::thread client;
    if (fair) {
        // The client's CPUs are taken before the ticker pins itself: a thread inherits its
        // creator's mask, and one left on the ticker's CPU makes the floor read low.
        cpu_set_t clientCpus;
        if (::sched_getaffinity(0, sizeof clientCpus, &clientCpus) != 0) CPU_ZERO(&clientCpus);
        const int cpu = ::sched_getcpu();
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(cpu, &own);
        if (clientOnTickerCpu)
            clientCpus = own;
        else if (CPU_COUNT(&clientCpus) > 1)
            CPU_CLR(cpu, &clientCpus);
        (void)::pthread_setaffinity_np(::pthread_self(), sizeof own, &own);
        client = std::thread(runClient, event, clientCpus);
    }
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
        if (fair) {
            const std::uint64_t one = 1;
            (void)!::write(event, &one, sizeof one);
            itimerspec spec{};
            spec.it_value = due;
            spec.it_value.tv_nsec += kTimerFileAheadNs;
            if (spec.it_value.tv_nsec >= 1000000000) {
                spec.it_value.tv_nsec -= 1000000000;
                ++spec.it_value.tv_sec;
            }
            (void)::timerfd_settime(timerFile, TFD_TIMER_ABSTIME, &spec, nullptr);
        }
    }
    if (fair) {
        const std::uint64_t stop = UINT32_MAX;  // more than the client can have counted
        (void)!::write(event, &stop, sizeof stop);
        client.join();
        ::close(timerFile);
        ::close(event);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("cpu_ms %.1f wakes %ld\n", ms, wakes);
    return 0;
}
