// The threads the processes' requests may hold in the driver at once. Without a bound, processes
// parking requests on a silent device would take every thread the host has and leave the others
// unserved; with one bound for all, a few such processes would still take it all; and threads of
// their own without a bound of their own would grow with the processes a program makes.
#include "dispatch_slots.h"

#include <algorithm>

namespace hv::wdfhost {

DispatchSlots::DispatchSlots(int shared, int perProcess, int own, int idleHandles)
    : shared_(shared), perProcess_(perProcess), own_(own), idleHandles_(idleHandles) {}

bool DispatchSlots::freeThreadLocked(const Process& process, Kind* kind) const {
    if (int(process.ownInUse) + process.sharedInUse >= perProcess_) return false;
    if (!process.ownInUse && ownInUse_ < own_) {
        *kind = Kind::Own;
        return true;
    }
    if (sharedInUse_ < shared_) {
        *kind = Kind::Shared;
        return true;
    }
    return false;
}

void DispatchSlots::takeLocked(Process& process, Kind kind) {
    switch (kind) {
        case Kind::Own:
            process.ownInUse = true;
            ++ownInUse_;
            break;
        case Kind::Shared:
            ++process.sharedInUse;
            ++sharedInUse_;
            break;
        case Kind::IdleHandle:
            process.idleHandleInUse = true;
            ++idleHandlesInUse_;
            break;
    }
}

bool DispatchSlots::enterOrWait(PeerProcess peer, bool idleHandle, std::function<void()> work, Kind* kind) {
    std::lock_guard guard(lock_);
    Process& process = processes_[peer];
    if (process.waiting.empty() && freeThreadLocked(process, kind)) {
        takeLocked(process, *kind);
        return true;
    }
    // A handle with nothing in the driver (a version request beside its process's parked
    // transfers) is served at once while such a thread is left.
    if (idleHandle && !process.idleHandleInUse && idleHandlesInUse_ < idleHandles_) {
        *kind = Kind::IdleHandle;
        takeLocked(process, *kind);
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
    switch (kind) {
        case Kind::Own:
            process.ownInUse = false;
            --ownInUse_;
            break;
        case Kind::Shared:
            --process.sharedInUse;
            --sharedInUse_;
            break;
        case Kind::IdleHandle:
            process.idleHandleInUse = false;
            --idleHandlesInUse_;
            break;
    }
    // The thread goes to the first process in turn that may take one now: the one that gave it
    // back when it was its own, else one that waits for the shared pool, an own thread or under
    // its cap.
    Next next;
    auto turn = std::find_if(turns_.begin(), turns_.end(), [&](PeerProcess waiter) {
        return freeThreadLocked(processes_[waiter], &next.kind);
    });
    if (turn != turns_.end()) {
        next.process = *turn;
        turns_.erase(turn);
        Process& taker = processes_[next.process];
        takeLocked(taker, next.kind);
        next.work = std::move(taker.waiting.front());
        taker.waiting.pop_front();
        if (!taker.waiting.empty()) turns_.push_back(next.process);
    }
    if (!process.ownInUse && process.sharedInUse == 0 && !process.idleHandleInUse && process.waiting.empty())
        processes_.erase(it);
    return next;
}

}  // namespace hv::wdfhost
