// Completions of overlapped records, which the thread that completes a request makes in two
// steps: it publishes the status, then sets the event.
//
// The order is Windows' own. There the issuing thread runs the completion itself before it is back
// in the caller, so nobody acts on the status with the set still to come. Here another thread
// completes and may be held between the steps; so whoever takes a record's status as final waits
// here until its event is set too. A late set of a finished request would otherwise land on the
// record's next request and end it while it is still in flight.
#pragma once

#include <win32/internal/device_io.h>
#include <win32/wintypes.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace hv::win32 {

inline constexpr ULONG_PTR kStatusPending = 0x103;

class OverlappedCompletions {
public:
    static OverlappedCompletions& instance();

    // Around one completion: begin before the status is published, statusPublished right after
    // it, finish once the event is set.
    void begin(const OVERLAPPED* overlapped);
    void statusPublished(const OVERLAPPED* overlapped) { callSeam(overlapped, CompletionStep::StatusPublished); }
    void finish(const OVERLAPPED* overlapped);

    // Waits until the record's status is published and its completion finished; INFINITE waits
    // without end. False when the time ran out first.
    bool await(OVERLAPPED* overlapped, DWORD milliseconds);

    void setSeam(CompletionSeam seam) { seam_.store(seam, std::memory_order_release); }

private:
    OverlappedCompletions() = default;
    bool inProgressLocked(const OVERLAPPED* overlapped) const;
    void callSeam(const OVERLAPPED* overlapped, CompletionStep step) const {
        if (CompletionSeam seam = seam_.load(std::memory_order_acquire)) [[unlikely]]
            seam(overlapped, step);
    }

    std::atomic<CompletionSeam> seam_{nullptr};
    std::mutex lock_;
    std::condition_variable finished_;
    std::vector<const OVERLAPPED*> inProgress_;  // a few at a time
};

}  // namespace hv::win32
