/*
 * Works out how many connections the host may serve from its descriptor limit and shares them out
 * by peer process. raiseDescriptorLimit lifts the soft limit to the hard one and reports the
 * result, which the constructor turns into a host-wide count and a per-process share. admit and
 * release then move the counters under one mutex. release must be given the Admission that admit
 * returned, or the counts drift.
 */
#include "descriptor_shares.h"

#include <sys/resource.h>

#include <algorithm>

namespace hv::wdfhost {

namespace {
constexpr std::size_t kDescriptorsPerConnection = 2;
constexpr std::size_t kKeptBackAtLeast = 64;
constexpr std::size_t kKeptBackPart = 8;
constexpr std::size_t kProcessPart = 4;

// With a limit of 1024, max(64, 128) keeps back 128 and leaves (1024 - 128) / 2 = 448 connections,
// so each process gets 112. A limit of 64 or less keeps back all of it, which leaves 0 connections
// and a per-process share of 1.
std::size_t connectionsWithin(std::size_t limit) {
    const std::size_t keptBack = std::max(kKeptBackAtLeast, limit / kKeptBackPart);
    return limit > keptBack ? (limit - keptBack) / kDescriptorsPerConnection : 0;
}
}  // namespace

std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

DescriptorShares::DescriptorShares(std::size_t limit)
    : connections_(connectionsWithin(limit)),
      perProcess_(std::max<std::size_t>(1, connections_ / kProcessPart)) {}

DescriptorShares::Admission DescriptorShares::admit(PeerProcess peer) {
    std::lock_guard guard(lock_);
    Process& process = processes_[peer];
    if (served_ < connections_ && process.served < perProcess_) {
        ++served_;
        ++process.served;
        return Admission::Serve;
    }
    if (refusing_ < kRefusing && process.refusing < kRefusingPerProcess) {
        ++refusing_;
        ++process.refusing;
        return Admission::Refuse;
    }
    // A Close is never counted, so a peer seen for the first time by this call leaves no empty
    // entry behind.
    if (process.served == 0 && process.refusing == 0) processes_.erase(peer);
    return Admission::Close;
}

void DescriptorShares::release(PeerProcess peer, Admission admission) {
    std::lock_guard guard(lock_);
    auto it = processes_.find(peer);
    if (it == processes_.end()) return;
    Process& process = it->second;
    if (admission == Admission::Serve) {
        --served_;
        --process.served;
    } else if (admission == Admission::Refuse) {
        --refusing_;
        --process.refusing;
    }
    if (process.served == 0 && process.refusing == 0) processes_.erase(it);
}

}  // namespace hv::wdfhost
