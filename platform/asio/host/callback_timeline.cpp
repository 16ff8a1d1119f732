#include "callback_timeline.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>

namespace {

constexpr std::int64_t kAheadNs = 1'000'000'000;

std::int64_t clockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The time the calling thread has run and the time it has spent runnable but waiting for a
// processor (the first two fields of its schedstat); false when they cannot be read.
bool readSchedstat(int schedstat, std::int64_t& ranNs, std::int64_t& waitedNs) {
    char text[96];
    const ssize_t n = pread(schedstat, text, sizeof text - 1, 0);
    if (n <= 0) return false;
    text[n] = 0;
    char* end = nullptr;
    ranNs = std::strtoll(text, &end, 10);
    if (end == text) return false;
    const char* second = end;
    waitedNs = std::strtoll(second, &end, 10);
    return end != second;
}

}  // namespace

void CallbackTimeline::reserve(std::size_t callbacks) {
    callbacks_.reserve(callbacks);
}

void CallbackTimeline::startRun(double periodNs) {
    ++run_;
    countInRun_ = 0;
    runStarts_.push_back(callbacks_.size());
    runPeriodsNs_.push_back(periodNs);
}

void CallbackTimeline::record(std::int64_t samplePosition, std::int64_t bufferSize) {
    recordAt(clockNs(CLOCK_MONOTONIC), samplePosition, bufferSize);
}

void CallbackTimeline::recordAt(std::int64_t at, std::int64_t samplePosition, std::int64_t bufferSize,
                                std::int64_t waitedNs) {
    if (run_ < 0 || callbacks_.size() == callbacks_.capacity()) return;
    Callback c;
    c.atNs = at;
    c.run = run_;
    c.period = samplePosition >= 0 && bufferSize > 0 ? samplePosition / bufferSize : countInRun_;
    // A driver that gives no usable position: the callbacks are counted.
    const bool sameRun = !callbacks_.empty() && callbacks_.back().run == run_;
    if (sameRun && c.period <= callbacks_.back().period) c.period = callbacks_.back().period + 1;
    if (sameRun) c.passedOver = c.period - callbacks_.back().period - 1;
    ++countInRun_;
    c.cpu = sched_getcpu();
    const long thread = syscall(SYS_gettid);
    if (thread != schedstatThread_) {
        if (schedstat_ >= 0) close(schedstat_);
        schedstat_ = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        schedstatThread_ = thread;
        lastRanNs_ = lastWaitNs_ = -1;
    }
    std::int64_t ran = -1, waited = -1;
    if (schedstat_ < 0 || !readSchedstat(schedstat_, ran, waited)) ran = waited = -1;
    if (ran >= 0 && lastRanNs_ >= 0) {
        c.ranNs = ran - lastRanNs_;
        c.waitedNs = waited - lastWaitNs_;
    }
    lastRanNs_ = ran;
    lastWaitNs_ = waited;
    if (waitedNs != kWaitFromScheduler) c.waitedNs = waitedNs;
    callbacks_.push_back(c);
}

void CallbackTimeline::finish() {
    if (schedstat_ >= 0) close(schedstat_);
    schedstat_ = -1;
    schedstatThread_ = 0;
    for (std::size_t r = 0; r < runStarts_.size(); ++r) {
        const std::size_t begin = runStarts_[r];
        const std::size_t end = r + 1 < runStarts_.size() ? runStarts_[r + 1] : callbacks_.size();
        const double period = runPeriodsNs_[r];
        const auto offset = [&](std::size_t i) {
            return static_cast<double>(callbacks_[i].atNs) -
                   static_cast<double>(callbacks_[i].period) * period;
        };
        // Each callback against the most punctual one of itself and those of the next second: the
        // device's own timeline can fall behind for good when the driver host stalls (that stall
        // is the driver host's, which its timer test measures), and must not count as this
        // thread's lateness ever after.
        std::deque<std::size_t> punctual;  // candidates ahead, the most punctual at the front
        for (std::size_t i = end; i-- > begin;) {
            while (!punctual.empty() && offset(punctual.back()) >= offset(i)) punctual.pop_back();
            punctual.push_back(i);
            while (callbacks_[punctual.front()].atNs - callbacks_[i].atNs > kAheadNs) punctual.pop_front();
            const auto behind = static_cast<std::int64_t>(offset(i) - offset(punctual.front()));
            Callback& c = callbacks_[i];
            c.latenessNs = std::max<std::int64_t>(0, behind - gridNs_);
            if (c.passedOver > 0) c.latenessNs = std::max(c.latenessNs, c.waitedNs);
        }
    }
}

const CallbackTimeline::Callback* CallbackTimeline::latest() const {
    const Callback* worst = nullptr;
    for (const Callback& c : callbacks_)
        if (!worst || c.latenessNs > worst->latenessNs) worst = &c;
    return worst;
}

std::size_t CallbackTimeline::lateCount(std::int64_t thresholdNs) const {
    return static_cast<std::size_t>(std::count_if(
        callbacks_.begin(), callbacks_.end(), [&](const Callback& c) { return c.latenessNs > thresholdNs; }));
}

const CallbackTimeline::Callback* CallbackTimeline::latestAmong(std::int32_t run, std::int64_t first,
                                                                std::int64_t last) const {
    if (run < 0 || static_cast<std::size_t>(run) >= runStarts_.size()) return nullptr;
    const auto begin = static_cast<std::int64_t>(runStarts_[static_cast<std::size_t>(run)]);
    const auto end = static_cast<std::size_t>(run) + 1 < runStarts_.size()
                         ? static_cast<std::int64_t>(runStarts_[static_cast<std::size_t>(run) + 1])
                         : static_cast<std::int64_t>(callbacks_.size());
    const Callback* worst = nullptr;
    for (std::int64_t i = begin + std::max<std::int64_t>(first, 0); i <= begin + last && i < end; ++i) {
        const Callback& c = callbacks_[static_cast<std::size_t>(i)];
        if (!worst || c.latenessNs > worst->latenessNs) worst = &c;
    }
    return worst;
}

double CallbackTimeline::secondsAt(const Callback& callback) const {
    return callbacks_.empty() ? 0 : static_cast<double>(callback.atNs - callbacks_.front().atNs) / 1e9;
}

bool CallbackTimeline::write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    // Wall-clock time, so that the lines can be set beside what other programs did meanwhile.
    const std::int64_t wallMinusMonotonic = clockNs(CLOCK_REALTIME) - clockNs(CLOCK_MONOTONIC);
    std::fprintf(
        file,
        "# time_s run period cpu lateness_us ran_us waited_us (lateness beyond a %lld us completion grid)\n",
        static_cast<long long>(gridNs_ / 1000));
    for (const Callback& c : callbacks_) {
        const std::int64_t wall = c.atNs + wallMinusMonotonic;
        std::fprintf(file, "%lld.%06lld %d %lld %d %lld %lld %lld\n",
                     static_cast<long long>(wall / 1'000'000'000),
                     static_cast<long long>(wall % 1'000'000'000 / 1000), c.run,
                     static_cast<long long>(c.period), c.cpu, static_cast<long long>(c.latenessNs / 1000),
                     static_cast<long long>(c.ranNs < 0 ? -1 : c.ranNs / 1000),
                     static_cast<long long>(c.waitedNs < 0 ? -1 : c.waitedNs / 1000));
    }
    return std::fclose(file) == 0;
}
