// The host's descriptors shared out among the processes' connections.
#pragma once

#include "peer_process.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace hv::wdfhost {

// The descriptors a host may hold, as its process limit allows: the soft limit raised to the hard
// one (a desktop starts programs at 1024, where a few processes' handles would take them all).
std::size_t raiseDescriptorLimit();

// Which connections the host keeps, so that no process's handles take the descriptors the others
// and the host itself need. Each connection counts two descriptors, its socket and an event the
// driver may hold for it; an eighth of the limit, and 64 at least, stays with the host (devices,
// listening and control sockets, descriptors that arrive with messages). Of the rest a process
// keeps a quarter, so three processes at their share leave the others room. A connection past its
// process's share, or past the host's, is kept only until its open can be refused as "busy" (a few
// at a time); beyond those it is closed at once.
class DescriptorShares {
public:
    // What becomes of a new connection.
    enum class Admission { Serve, Refuse, Close };

    explicit DescriptorShares(std::size_t limit);
    // Counts a new connection of the process, unless it is closed at once.
    Admission admit(PeerProcess process);
    // The connection admitted so is closed.
    void release(PeerProcess process, Admission admission);

    std::size_t connections() const { return connections_; }
    std::size_t perProcess() const { return perProcess_; }

    // Connections kept only for their refusal, all processes together and one process.
    static constexpr std::size_t kRefusing = 16;
    static constexpr std::size_t kRefusingPerProcess = 2;

private:
    struct Process {
        std::size_t served = 0;
        std::size_t refusing = 0;
    };

    const std::size_t connections_;
    const std::size_t perProcess_;
    std::mutex lock_;
    std::map<PeerProcess, Process> processes_;  // processes with connections
    std::size_t served_ = 0;
    std::size_t refusing_ = 0;
};

}  // namespace hv::wdfhost
