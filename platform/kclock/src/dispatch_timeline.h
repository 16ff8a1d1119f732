// What the real clock's dispatch threads did, callback by callback, while someone records: when
// each callback was due, when it started and ended, on which processor and thread, and what the
// scheduler did to that thread meanwhile. These threads carry the whole kernel side (the bus's
// frames, the transfers' completions, the driver's timers), so a stall of theirs shows here.
// Nothing is recorded, and nothing costs, until a recording starts; the records are kept by the
// clock under its own lock.
#pragma once

#include <kclock/clock.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::kclock {

class DispatchTimeline {
public:
    struct Record {
        Nanos due = 0;
        Nanos started = 0;
        Nanos ended = 0;
        // For the first callback after a sleep: when the thread came back from it, and when it
        // then had the clock's lock; -1 otherwise.
        Nanos woke = -1;
        Nanos locked = -1;
        // The thread's scheduler statistics (time run, time waited runnable) at the start and the
        // end of the callback; -1: unknown.
        std::int64_t ranBefore = -1, waitedBefore = -1, ranAfter = -1, waitedAfter = -1;
        const char* what = nullptr;  // the callback's type name, as the compiler gave it
        std::int32_t cpu = -1;
        std::int32_t thread = 0;  // 0: the first dispatch thread, 1: the stand-by
    };

    // Clears what was recorded and keeps the newest `capacity` callbacks from now on.
    void start(std::size_t capacity);
    void stop() { recording_ = false; }
    bool recording() const { return recording_; }
    void add(const Record& record);

    // The calling thread's processor and scheduler statistics, for a record.
    static void sample(std::int32_t& cpu, std::int64_t& ranNs, std::int64_t& waitedNs);

    // One line per callback in time order: the wall-clock time it started (s), the thread, the
    // processor, how late it started, how long it took, how long it ran on the processor, and how
    // long the thread waited for a processor before it and during it; for the first callback after
    // a sleep, how late the thread came back from the sleep and how long it then waited for the
    // clock's lock (-1 for the others) (us); then what ran.
    // `origin` is the clock's zero on CLOCK_MONOTONIC.
    bool write(const std::string& path, Nanos origin) const;

    std::vector<Record> records() const;  // oldest first

private:
    bool recording_ = false;
    std::vector<Record> ring_;
    std::size_t capacity_ = 0;
    std::size_t next_ = 0;  // where the next record goes once the ring is full
};

}  // namespace hv::kclock
