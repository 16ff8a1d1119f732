// The threads one process's requests may hold in the driver at once. A request that waits on a
// silent device holds its thread until it times out; without a bound, one process parking such
// requests on many handles would take every thread the host has and leave the others unserved.
#include "host_internal.h"

namespace hv::wdfhost {

DispatchSlots::DispatchSlots(int perProcess) : perProcess_(perProcess) {}

bool DispatchSlots::enterOrWait(PeerProcess peer, std::function<void()> work) {
    std::lock_guard guard(lock_);
    Process& process = processes_[peer];
    if (process.inUse < perProcess_) {
        ++process.inUse;
        return true;
    }
    process.waiting.push_back(std::move(work));
    return false;
}

std::function<void()> DispatchSlots::leave(PeerProcess peer) {
    std::lock_guard guard(lock_);
    auto it = processes_.find(peer);
    if (it == processes_.end()) return {};
    Process& process = it->second;
    if (!process.waiting.empty()) {
        // The slot passes to the process's next waiting work, on the thread that let it go.
        auto next = std::move(process.waiting.front());
        process.waiting.pop_front();
        return next;
    }
    if (--process.inUse == 0) processes_.erase(it);
    return {};
}

}  // namespace hv::wdfhost
