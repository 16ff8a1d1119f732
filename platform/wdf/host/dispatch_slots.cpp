// The threads the processes' requests may hold in the driver at once. Without a bound, processes
// parking requests on a silent device would take every thread the host has and leave the others
// unserved; with one bound for all, a few such processes would still take it all.
#include "dispatch_slots.h"

#include <algorithm>

namespace hv::wdfhost {

namespace {
// Threads of Kind::Process a process holds before it draws on the shared pool.
constexpr int kOwnThreads = 1;
}  // namespace

DispatchSlots::DispatchSlots(int shared, int perProcess) : shared_(shared), perProcess_(perProcess) {}

bool DispatchSlots::mayTakeLocked(const Process& process) const {
    return process.inUse < perProcess_ && (process.inUse < kOwnThreads || sharedInUse_ < shared_);
}

void DispatchSlots::takeLocked(Process& process) {
    if (process.inUse >= kOwnThreads) ++sharedInUse_;
    ++process.inUse;
}

bool DispatchSlots::enterOrWait(PeerProcess peer, bool idleHandle, std::function<void()> work, Kind* kind) {
    std::lock_guard guard(lock_);
    Process& process = processes_[peer];
    if (process.waiting.empty() && mayTakeLocked(process)) {
        takeLocked(process);
        *kind = Kind::Process;
        return true;
    }
    // A handle with nothing in the driver (a version request beside its process's parked
    // transfers) is served at once.
    if (idleHandle && !process.idleHandleInUse) {
        process.idleHandleInUse = true;
        *kind = Kind::IdleHandle;
        return true;
    }
    if (process.waiting.empty()) turns_.push_back(peer);
    process.waiting.push_back(std::move(work));
    return false;
}

DispatchSlots::Next DispatchSlots::leave(PeerProcess peer, Kind kind) {
    std::lock_guard guard(lock_);
    auto it = processes_.find(peer);
    if (it == processes_.end()) return {};
    Process& process = it->second;
    Next next;
    if (kind == Kind::IdleHandle) {
        process.idleHandleInUse = false;
    } else {
        --process.inUse;
        if (process.inUse >= kOwnThreads) --sharedInUse_;
        // The thread goes to the first process in turn that may take it: the one that gave it back
        // when it was its own, else one that waits for the shared pool or under its cap.
        auto turn = std::find_if(turns_.begin(), turns_.end(),
                                 [&](PeerProcess waiter) { return mayTakeLocked(processes_[waiter]); });
        if (turn != turns_.end()) {
            next.process = *turn;
            turns_.erase(turn);
            Process& taker = processes_[next.process];
            takeLocked(taker);
            next.work = std::move(taker.waiting.front());
            taker.waiting.pop_front();
            if (!taker.waiting.empty()) turns_.push_back(next.process);
        }
    }
    if (process.inUse == 0 && !process.idleHandleInUse && process.waiting.empty()) processes_.erase(it);
    return next;
}

}  // namespace hv::wdfhost
