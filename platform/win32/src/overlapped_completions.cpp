// Completions of overlapped records, and those waiting for them.
#include "overlapped_completions.h"

#include <chrono>

namespace hv::win32 {

OverlappedCompletions& OverlappedCompletions::instance() {
    static OverlappedCompletions* completions = new OverlappedCompletions;  // lives as long as the process
    return *completions;
}

void OverlappedCompletions::finished(const OVERLAPPED* overlapped) {
    callSeam(overlapped, CompletionStep::Finished);
    std::lock_guard guard(lock_);
    finished_.notify_all();
}

bool OverlappedCompletions::await(OVERLAPPED* overlapped, DWORD milliseconds) {
    std::atomic_ref<ULONG_PTR> internal(overlapped->Internal);
    auto done = [&] { return internal.load(std::memory_order_acquire) != kStatusPending; };
    std::unique_lock guard(lock_);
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
