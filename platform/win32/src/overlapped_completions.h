// Completions of overlapped records. The thread that completes a request sets the record's event
// and publishes its status as one step, under the wait lock: whoever sees the status finds the
// event set already, and whoever takes the set finds the status. That is how the issuing thread
// sees a completion on Windows, where it makes the completion itself: a caller that looks at the
// status alone (as HasOverlappedIoCompleted does) and reuses the record at once cannot get a late
// set of the request before, which would end the next request while it is still in flight.
#pragma once

#include <win32/internal/device_io.h>
#include <win32/wintypes.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace hv::win32 {

inline constexpr ULONG_PTR kStatusPending = 0x103;

class OverlappedCompletions {
public:
    static OverlappedCompletions& instance();

    // Around one completion: begun once the reply is in, finished once the step is made.
    void begun(const OVERLAPPED* overlapped) const { callSeam(overlapped, CompletionStep::Begun); }
    void finished(const OVERLAPPED* overlapped);

    // A thread is about to wait for the completion of a record whose request is in flight.
    void awaiting(const OVERLAPPED* overlapped) const { callSeam(overlapped, CompletionStep::Awaited); }
    // Waits until the record's status is published; INFINITE waits without end. False when the
    // time ran out first.
    bool await(OVERLAPPED* overlapped, DWORD milliseconds);

    void setSeam(CompletionSeam seam) { seam_.store(seam, std::memory_order_release); }

private:
    OverlappedCompletions() = default;
    void callSeam(const OVERLAPPED* overlapped, CompletionStep step) const {
        if (CompletionSeam seam = seam_.load(std::memory_order_acquire)) [[unlikely]]
            seam(overlapped, step);
    }

    std::atomic<CompletionSeam> seam_{nullptr};
    std::mutex lock_;
    std::condition_variable finished_;
};

}  // namespace hv::win32
