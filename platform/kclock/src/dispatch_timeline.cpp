#include "dispatch_timeline.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

namespace hv::kclock {
namespace {

// Each dispatch thread reads its own statistics; the file is opened on its first record.
struct SchedstatFile {
    int fd = -1;
    ~SchedstatFile() {
        if (fd >= 0) ::close(fd);
    }
};

Nanos clockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return Nanos(t.tv_sec) * kSecond + t.tv_nsec;
}

long long micros(std::int64_t ns) {
    return static_cast<long long>(ns / kMicrosecond);
}

// "hv::usb::Bus::Impl::requestTick(long)::{lambda()#1}" -> "hv::usb::Bus::Impl::requestTick": the
// function that scheduled the callback names it well enough.
std::string callbackName(const char* mangled) {
    if (!mangled) return "?";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                std::free);
    std::string name = status == 0 && text ? text.get() : mangled;
    const std::size_t lambda = name.find("::{lambda");
    if (lambda != std::string::npos) name.erase(lambda);
    for (std::size_t anonymous; (anonymous = name.find("(anonymous namespace)::")) != std::string::npos;)
        name.erase(anonymous, std::string_view("(anonymous namespace)::").size());
    // The parameter list, from its end back to the parenthesis that opens it.
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            depth += name[i] == ')' ? 1 : name[i] == '(' ? -1 : 0;
            if (depth == 0) {
                name.erase(i);
                break;
            }
        }
    }
    for (char& c : name)
        if (c == ' ') c = '_';
    return name.empty() ? "?" : name;
}

}  // namespace

void DispatchTimeline::start(std::size_t capacity) {
    ring_.clear();
    ring_.reserve(capacity);
    capacity_ = capacity;
    next_ = 0;
    recording_ = capacity > 0;
}

void DispatchTimeline::add(const Record& record) {
    if (!recording_) return;
    if (ring_.size() < capacity_) {
        ring_.push_back(record);
        return;
    }
    ring_[next_] = record;
    next_ = (next_ + 1) % capacity_;
}

void DispatchTimeline::sample(std::int32_t& cpu, std::int64_t& ranNs, std::int64_t& waitedNs) {
    static thread_local SchedstatFile file;
    cpu = sched_getcpu();
    ranNs = waitedNs = -1;
    // The thread's time on a processor to the nanosecond (the statistics file counts it only at
    // the scheduler's ticks while the thread runs); the time waited from the file, which counts
    // it whenever the thread is put on a processor.
    timespec ran{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ran) != 0) return;
    if (file.fd < 0) file.fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) return;
    char text[96];
    const ssize_t n = ::pread(file.fd, text, sizeof text - 1, 0);
    if (n <= 0) return;
    text[n] = 0;
    char* end = nullptr;
    (void)std::strtoll(text, &end, 10);
    if (end == text) return;
    const char* second = end;
    const long long waited = std::strtoll(second, &end, 10);
    if (end == second) return;
    ranNs = std::int64_t(ran.tv_sec) * kSecond + ran.tv_nsec;
    waitedNs = waited;
}

std::vector<DispatchTimeline::Record> DispatchTimeline::records() const {
    if (ring_.size() < capacity_) return ring_;
    std::vector<Record> ordered(ring_.begin() + static_cast<std::ptrdiff_t>(next_), ring_.end());
    ordered.insert(ordered.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
    return ordered;
}

bool DispatchTimeline::write(const std::string& path, Nanos origin) const {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const Nanos wallMinusMonotonic = clockNs(CLOCK_REALTIME) - clockNs(CLOCK_MONOTONIC);
    std::fprintf(file,
                 "# time_s thread cpu late_us took_us ran_us waited_before_us waited_during_us woke_late_us "
                 "lock_us what (the driver host's dispatch threads: 0 first, 1 stand-by)\n");
    // The thread's statistics at the end of its previous callback: what it waited for a processor
    // between the two is the wait before this one.
    std::int64_t waitedAtEnd[2] = {-1, -1};
    for (const Record& r : records()) {
        const std::size_t thread = r.thread == 1 ? 1 : 0;
        const bool known = r.ranBefore >= 0 && r.ranAfter >= 0;
        const std::int64_t ran = known ? r.ranAfter - r.ranBefore : -kMicrosecond;
        const std::int64_t during = known ? r.waitedAfter - r.waitedBefore : -kMicrosecond;
        const std::int64_t before =
            known && waitedAtEnd[thread] >= 0 ? r.waitedBefore - waitedAtEnd[thread] : -kMicrosecond;
        waitedAtEnd[thread] = r.ranAfter >= 0 ? r.waitedAfter : -1;
        const bool afterSleep = r.woke >= 0 && r.locked >= r.woke;
        const Nanos wall = origin + r.started + wallMinusMonotonic;
        std::fprintf(file, "%lld.%06lld %d %d %lld %lld %lld %lld %lld %lld %lld %s\n",
                     static_cast<long long>(wall / kSecond), static_cast<long long>(wall % kSecond / 1000),
                     r.thread, r.cpu, micros(r.started - r.due), micros(r.ended - r.started), micros(ran),
                     micros(before), micros(during),
                     afterSleep ? micros(std::max<Nanos>(r.woke - r.due, 0)) : -1,
                     afterSleep ? micros(r.locked - r.woke) : -1, callbackName(r.what).c_str());
    }
    return std::fclose(file) == 0;
}

}  // namespace hv::kclock
