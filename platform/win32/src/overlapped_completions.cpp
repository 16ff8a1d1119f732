// Completions of overlapped records in progress, and those waiting for them.
#include "overlapped_completions.h"

#include <algorithm>
#include <chrono>

namespace hv::win32 {

OverlappedCompletions& OverlappedCompletions::instance() {
    static OverlappedCompletions* completions = new OverlappedCompletions;  // lives as long as the process
    return *completions;
}

void OverlappedCompletions::begin(const OVERLAPPED* overlapped) {
    std::lock_guard guard(lock_);
    inProgress_.push_back(overlapped);
}

void OverlappedCompletions::finish(const OVERLAPPED* overlapped) {
    callSeam(overlapped, CompletionStep::EventSet);
    std::lock_guard guard(lock_);
    inProgress_.erase(std::find(inProgress_.begin(), inProgress_.end(), overlapped));
    finished_.notify_all();
}

bool OverlappedCompletions::inProgressLocked(const OVERLAPPED* overlapped) const {
    return std::find(inProgress_.begin(), inProgress_.end(), overlapped) != inProgress_.end();
}

bool OverlappedCompletions::await(OVERLAPPED* overlapped, DWORD milliseconds) {
    std::atomic_ref<ULONG_PTR> internal(overlapped->Internal);
    // A completion is in progress from before its status is published, so a status seen here is
    // either of a finished completion or of one still listed.
    auto done = [&] {
        return internal.load(std::memory_order_acquire) != kStatusPending && !inProgressLocked(overlapped);
    };
    std::unique_lock guard(lock_);
    if (done()) return true;
    if (internal.load(std::memory_order_acquire) != kStatusPending) {
        guard.unlock();
        callSeam(overlapped, CompletionStep::AwaitingEventSet);
        guard.lock();
    }
    if (milliseconds == INFINITE) {
        finished_.wait(guard, done);
        return true;
    }
    return finished_.wait_for(guard, std::chrono::milliseconds(milliseconds), done);
}

void setCompletionSeam(CompletionSeam seam) {
    OverlappedCompletions::instance().setSeam(seam);
}

}  // namespace hv::win32
