// hvcpustalls [--seconds N | --until-stopped] [--threshold-us US]: one thread on each processor
// this process may run on, all sleeping to the same absolute deadline every millisecond for N
// seconds (5), or until SIGTERM or SIGINT (or the end of the program that started it), at a
// real-time priority above all of the stream's threads where HV_REALTIME_THREADS=1. A glitch
// beside a stall of one stream thread then says whether that thread's processor alone was late or
// the whole machine: prints the probes' priority, the wall-clock span they probed and the
// processors, each tick at which some processor woke more than US microseconds (500) late, with
// its wall-clock time and every processor's lateness, then a summary line. Only those ticks are
// kept, the first 10000 of them, so that its memory stays the same over a run of any length. A
// processor whose probe did not stay on it is left out of the processors, with a line that says
// why.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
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

// Each probe's lateness, tick by tick, until the main thread has taken it in: a ring of fixed
// length, so that a run of any length holds no more than this. The main thread takes it in every
// poll; a probe that finds its ring full of what was not taken in stops there.
constexpr std::uint64_t kRingTicks = 16384;
// The ticks at which some processor woke late that the output keeps: a machine late at every tick
// fills it in ten seconds. The span written ends before the first one left out.
constexpr std::size_t kMostLateTicks = 10'000;

// One probe's thread and what it saw; the probe writes, the main thread reads once `ticks` says so
// (and all of it once the probe has ended).
struct Probe {
    explicit Probe(int processor) : cpu(processor) {}

    const int cpu;
    std::vector<std::int32_t> ring = std::vector<std::int32_t>(kRingTicks);
    std::atomic<std::uint64_t> ticks{0};
    int priority = 0;
    // Whether it stayed on `cpu`: pinned there, and never woken elsewhere (where and at which tick
    // it first was). A probe elsewhere does not probe `cpu`.
    bool pinned = true;
    int strayCpu = kOwnProcessor;
    std::uint64_t strayTick = 0;
    bool ringFull = false;

    static constexpr int kOwnProcessor = -2;
};

// Sleeps to each tick's deadline on its processor for `ticks` ticks or until `stop`, and writes how
// late it woke, in microseconds, into its ring: nothing allocates inside a tick.
void probe(Probe& self, std::int64_t firstDeadline, std::uint64_t ticks, const std::atomic<bool>& stop,
           const std::atomic<std::uint64_t>& takenIn, std::atomic<std::size_t>& done) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(self.cpu, &set);
    self.pinned = ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
    raisePriorityIfWanted();
    self.priority = realtimePriority();
    for (std::uint64_t tick = 0; tick < ticks && !stop.load(std::memory_order_relaxed); ++tick) {
        const std::int64_t due = firstDeadline + std::int64_t(tick) * kTickNs;
        const timespec until{static_cast<time_t>(due / kNsPerSecond), static_cast<long>(due % kNsPerSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
        }
        const std::int64_t woke = nanosOf(CLOCK_MONOTONIC);
        // Another program may move a pinned thread: its lateness is then another processor's.
        const int ranOn = sched_getcpu();
        if (ranOn != self.cpu && self.strayCpu == Probe::kOwnProcessor) {
            self.strayCpu = ranOn;
            self.strayTick = tick;
        }
        if (tick >= takenIn.load(std::memory_order_acquire) + kRingTicks) {
            self.ringFull = true;
            break;
        }
        self.ring[static_cast<std::size_t>(tick % kRingTicks)] =
            static_cast<std::int32_t>((woke - due) / kNsPerUs);
        self.ticks.store(tick + 1, std::memory_order_release);
    }
    done.fetch_add(1);
}

// The ticks at which some probe woke more than the threshold late, with every probe's lateness,
// taken in from the probes' rings as they go: the ticks on time are dropped.
class LateTicks {
public:
    LateTicks(const std::deque<Probe>& probes, long thresholdUs)
        : probes_(probes), thresholdUs_(thresholdUs) {}

    // Takes in every tick all the probes have written, and hands their ring slots back.
    void takeIn() {
        std::uint64_t through = probes_.empty() ? 0 : UINT64_MAX;
        for (const Probe& p : probes_) through = std::min(through, p.ticks.load(std::memory_order_acquire));
        for (std::uint64_t tick = takenIn.load(std::memory_order_relaxed); tick < through; ++tick) {
            const auto slot = static_cast<std::size_t>(tick % kRingTicks);
            const auto late = [&](const Probe& p) { return p.ring[slot] > thresholdUs_; };
            if (std::none_of(probes_.begin(), probes_.end(), late)) continue;
            if (ticks_.size() == kMostLateTicks) {
                if (leftOut_ == 0) firstLeftOut_ = tick;
                ++leftOut_;
                continue;
            }
            ticks_.push_back(tick);
            for (const Probe& p : probes_) lateness_.push_back(p.ring[slot]);
        }
        takenIn.store(through, std::memory_order_release);
    }

    // The ticks the output covers: to the first late one left out, else every one all probes saw.
    std::uint64_t covered() const { return leftOut_ ? firstLeftOut_ : takenIn.load(); }
    std::uint64_t ticksLeftOut() const { return takenIn.load() - covered(); }
    std::size_t lateLeftOut() const { return leftOut_; }
    std::size_t size() const { return ticks_.size(); }
    std::uint64_t tick(std::size_t i) const { return ticks_[i]; }
    std::int32_t lateness(std::size_t i, std::size_t probe) const {
        return lateness_[i * probes_.size() + probe];
    }

    std::atomic<std::uint64_t> takenIn{0};

private:
    const std::deque<Probe>& probes_;
    const long thresholdUs_;
    std::vector<std::uint64_t> ticks_;
    std::vector<std::int32_t> lateness_;  // a row of every probe's per tick kept
    std::uint64_t firstLeftOut_ = 0;
    std::size_t leftOut_ = 0;
};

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
    const std::uint64_t ticks =
        untilStopped ? UINT64_MAX : static_cast<std::uint64_t>(seconds) * (kNsPerSecond / kTickNs);
    std::deque<Probe> probes;
    for (int cpu : cpus) probes.emplace_back(cpu);
    LateTicks late(probes, thresholdUs);

    // The wall clock of the first deadline: the stream's time lines are kept in wall-clock time.
    const std::int64_t monotonicStart = nanosOf(CLOCK_MONOTONIC);
    const std::int64_t wallStart = nanosOf(CLOCK_REALTIME);
    const std::int64_t firstDeadline = monotonicStart + kStartAfterNs;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> done{0};
    std::vector<std::thread> threads;
    for (Probe& p : probes)
        threads.emplace_back(probe, std::ref(p), firstDeadline, ticks, std::cref(stop),
                             std::cref(late.takenIn), std::ref(done));
    const timespec poll{0, kPollNs};
    while (done.load() < threads.size() && sigtimedwait(&stopping, nullptr, &poll) < 0) late.takeIn();
    stop = true;
    for (auto& thread : threads) thread.join();
    late.takeIn();

    const std::uint64_t probed = late.covered();
    const auto printWall = [&](std::uint64_t tick) {
        const std::int64_t wall = wallStart + kStartAfterNs + std::int64_t(tick) * kTickNs;
        std::printf("%lld.%06lld", static_cast<long long>(wall / kNsPerSecond),
                    static_cast<long long>(wall % kNsPerSecond / kNsPerUs));
    };
    // Only a probe that stayed on its processor probed it.
    std::vector<std::size_t> placed;
    for (std::size_t i = 0; i < probes.size(); ++i)
        if (probes[i].pinned && probes[i].strayCpu == Probe::kOwnProcessor) placed.push_back(i);
    // The lowest, so that a reader can tell whether every probe outranked the stream's threads.
    int priority = placed.empty() ? 0 : INT_MAX;
    for (std::size_t i : placed) priority = std::min(priority, probes[i].priority);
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
    for (const Probe& p : probes) {
        if (!p.pinned) {
            std::printf("# cpu%d not probed: its probe could not be pinned to it\n", p.cpu);
        } else if (p.strayCpu != Probe::kOwnProcessor) {
            std::printf("# cpu%d not probed: its probe woke on ", p.cpu);
            if (p.strayCpu >= 0)
                std::printf("cpu%d", p.strayCpu);
            else
                std::printf("a processor it could not name");
            std::printf(" at ");
            printWall(p.strayTick);
            std::printf(" (wall-clock s)\n");
        }
    }
    if (late.lateLeftOut() > 0)
        std::printf(
            "# late ticks: only the first %zu are kept; the span above ends before the next, and the %llu "
            "ticks probed after it (%zu of them late) are left out\n",
            kMostLateTicks, static_cast<unsigned long long>(late.ticksLeftOut()), late.lateLeftOut());
    if (std::any_of(probes.begin(), probes.end(), [](const Probe& p) { return p.ringFull; }))
        std::printf("# the probes stopped at the end of the span: what they saw was not taken in in time\n");
    std::printf("# wall-clock time of the deadline (s), then each processor's lateness (us):");
    for (std::size_t i : placed) std::printf(" cpu%d", probes[i].cpu);
    std::printf("\n");
    std::size_t someLate = 0, allLate = 0;
    std::int32_t worstAllLate = 0;
    for (std::size_t row = 0; row < late.size(); ++row) {
        std::int32_t least = INT32_MAX, most = 0;
        for (std::size_t i : placed) {
            least = std::min(least, late.lateness(row, i));
            most = std::max(most, late.lateness(row, i));
        }
        if (most <= thresholdUs) continue;
        ++someLate;
        if (least > thresholdUs) {
            ++allLate;
            worstAllLate = std::max(worstAllLate, least);
        }
        printWall(late.tick(row));
        for (std::size_t i : placed) std::printf(" %d", late.lateness(row, i));
        std::printf("\n");
    }
    std::printf(
        "summary: %llu ticks on %zu processors, %zu with some processor over %ld us late, %zu with every "
        "processor (all of them at least %d us late at worst)\n",
        static_cast<unsigned long long>(probed), placed.size(), someLate, thresholdUs, allLate, worstAllLate);
    return 0;
}
