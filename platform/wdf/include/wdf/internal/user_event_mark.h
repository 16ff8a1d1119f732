// What the events one process registered through one connection share in the kernel: the mark
// that one of them could hold up the thread that sets it.
//
// The process shares each event's open file description with the host, so it can make the
// descriptor blocking again; a write to its full counter, or a read of its empty one, then waits
// until the process acts. Once that is seen on one of its events, none of the connection's events
// is written or read again, whatever description the process registers next: the process alone
// pays for what it does with its own descriptors. The requester holds one reference, each event
// object handed out for it another.
#pragma once

#include <atomic>

namespace hv::wdf {

class UserEventMark {
public:
    // A fresh mark, not set, with one reference.
    static UserEventMark* create();

    void reference();
    // Frees the mark with its last reference.
    void release();

    bool isSet() const { return set_.load(std::memory_order_relaxed); }
    void set() { set_.store(true, std::memory_order_relaxed); }

private:
    UserEventMark() = default;

    std::atomic<long> references_{1};
    std::atomic<bool> set_{false};
};

}  // namespace hv::wdf
