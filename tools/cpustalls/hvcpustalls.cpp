// hvcpustalls [--seconds N | --until-stopped] [--threshold-us US]: one thread on each processor
// this process may run on, all sleeping to the same absolute deadline every millisecond for N
// seconds (5), or until SIGTERM or SIGINT (or the end of the program that started it), at a
// real-time priority above all of the stream's threads where HV_REALTIME_THREADS=1. A glitch
// beside a stall of one stream thread then says whether that thread's processor alone was late or
// the whole machine: prints the probes' priority, the wall-clock span they probed and the
// processors, each tick at which some processor woke more than US microseconds (500) late, with
// its wall-clock time and every processor's lateness, then a summary line.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: hvcpustalls [--seconds N | --until-stopped] [--threshold-us US]\n";
constexpr long kLongestSeconds = 3600;
constexpr std::int64_t kTickNs = 1'000'000;
constexpr std::int64_t kNsPerUs = 1000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// Every thread has started and been placed before the first deadline.
constexpr std::int64_t kStartAfterNs = 50'000'000;
// How often the main thread looks whether the probes are done, while it waits for a signal.
constexpr long kPollNs = 100'000'000;

std::int64_t nanosOf(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// Above the dispatch threads (minimum + 20) and the time-critical streaming threads (minimum + 10):
// a probe that a busy thread of ours can hold up would blame the machine for our own stall.
constexpr int kProbePriorityAboveMinimum = 30;

void raisePriorityIfWanted() {
    const char* wanted = std::getenv("HV_REALTIME_THREADS");
    if (!wanted || std::strcmp(wanted, "1") != 0) return;
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + kProbePriorityAboveMinimum;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
}

// The real-time priority the calling thread has (0: none).
int realtimePriority() {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) return 0;
    return policy == SCHED_FIFO || policy == SCHED_RR ? param.sched_priority : 0;
}

// Sleeps to each tick's deadline on `cpu` for `ticks` ticks or until `stop`, and keeps how late it
// woke, in microseconds, and the real-time priority it ran at. A deque grows without copying what
// it holds: no long copy inside a probe's tick.
void probe(int cpu, std::int64_t firstDeadline, std::size_t ticks, const std::atomic<bool>& stop,
           std::deque<std::int32_t>& lateness, int& priority, std::atomic<std::size_t>& done) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    (void)::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
    raisePriorityIfWanted();
    priority = realtimePriority();
    for (std::size_t tick = 0; tick < ticks && !stop.load(std::memory_order_relaxed); ++tick) {
        const std::int64_t due = firstDeadline + std::int64_t(tick) * kTickNs;
        const timespec until{static_cast<time_t>(due / kNsPerSecond), static_cast<long>(due % kNsPerSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
        }
        lateness.push_back(static_cast<std::int32_t>((nanosOf(CLOCK_MONOTONIC) - due) / kNsPerUs));
    }
    done.fetch_add(1);
}

long parseNumber(const char* text, long least, long most) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return !*text || *end || value < least || value > most ? -1 : value;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t parent = ::getppid();
    long seconds = 5;
    long thresholdUs = 500;
    bool untilStopped = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--until-stopped") {
            untilStopped = true;
            continue;
        }
        long* target = arg == "--seconds" ? &seconds : arg == "--threshold-us" ? &thresholdUs : nullptr;
        if (!target) {
            std::fprintf(stderr, "hvcpustalls: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        const long least = target == &seconds ? 1 : 0;
        const long most = target == &seconds ? kLongestSeconds : kNsPerSecond / kNsPerUs;
        if (i + 1 >= argc || (*target = parseNumber(argv[i + 1], least, most)) < 0) {
            std::fprintf(stderr, "hvcpustalls: %s takes a whole number from %ld to %ld\n%s", argv[i], least,
                         most, kUsage);
            return 2;
        }
        ++i;
    }
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // The signals that stop it are taken by the main thread alone, which then writes what the
    // probes saw; the probes, started after this, inherit the mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    (void)::pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // A script that dies before it stops the probes takes them with it (one gone already: at once).
    if (untilStopped && (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0UL, 0UL, 0UL) != 0 || ::getppid() != parent))
        return 1;

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    (void)::sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    const std::size_t ticks =
        untilStopped ? SIZE_MAX : static_cast<std::size_t>(seconds) * (kNsPerSecond / kTickNs);
    std::vector<std::deque<std::int32_t>> lateness(cpus.size());

    // The wall clock of the first deadline: the stream's time lines are kept in wall-clock time.
    const std::int64_t monotonicStart = nanosOf(CLOCK_MONOTONIC);
    const std::int64_t wallStart = nanosOf(CLOCK_REALTIME);
    const std::int64_t firstDeadline = monotonicStart + kStartAfterNs;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> done{0};
    std::vector<std::thread> threads;
    std::vector<int> priorities(cpus.size(), 0);
    for (std::size_t i = 0; i < cpus.size(); ++i)
        threads.emplace_back(probe, cpus[i], firstDeadline, ticks, std::cref(stop), std::ref(lateness[i]),
                             std::ref(priorities[i]), std::ref(done));
    const timespec poll{0, kPollNs};
    while (done.load() < threads.size() && sigtimedwait(&stopping, nullptr, &poll) < 0) {
    }
    stop = true;
    for (auto& thread : threads) thread.join();

    // The ticks every probe saw through.
    std::size_t probed = SIZE_MAX;
    for (const auto& column : lateness) probed = std::min(probed, column.size());
    if (lateness.empty()) probed = 0;
    const auto printWall = [&](std::size_t tick) {
        const std::int64_t wall = wallStart + kStartAfterNs + std::int64_t(tick) * kTickNs;
        std::printf("%lld.%06lld", static_cast<long long>(wall / kNsPerSecond),
                    static_cast<long long>(wall % kNsPerSecond / kNsPerUs));
    };
    // The lowest, so that a reader can tell whether every probe outranked the stream's threads.
    const int priority = priorities.empty() ? 0 : *std::min_element(priorities.begin(), priorities.end());
    if (priority > 0)
        std::printf("# probes at real-time priority %d\n", priority);
    else
        std::printf("# probes at no real-time priority\n");
    // What lies outside the span, or on a processor not named, was not probed.
    if (probed > 0) {
        std::printf("# probed from ");
        printWall(0);
        std::printf(" to ");
        printWall(probed - 1);
        std::printf(" (wall-clock s)\n");
    }
    std::printf("# wall-clock time of the deadline (s), then each processor's lateness (us):");
    for (int cpu : cpus) std::printf(" cpu%d", cpu);
    std::printf("\n");
    std::size_t someLate = 0, allLate = 0;
    std::int32_t worstAllLate = 0;
    for (std::size_t tick = 0; tick < probed; ++tick) {
        std::int32_t least = INT32_MAX, most = 0;
        for (const auto& column : lateness) {
            least = std::min(least, column[tick]);
            most = std::max(most, column[tick]);
        }
        if (most <= thresholdUs) continue;
        ++someLate;
        if (least > thresholdUs) {
            ++allLate;
            worstAllLate = std::max(worstAllLate, least);
        }
        printWall(tick);
        for (const auto& column : lateness) std::printf(" %d", column[tick]);
        std::printf("\n");
    }
    std::printf(
        "summary: %zu ticks on %zu processors, %zu with some processor over %ld us late, %zu with every "
        "processor (all of them at least %d us late at worst)\n",
        probed, cpus.size(), someLate, thresholdUs, allLate, worstAllLate);
    return 0;
}
