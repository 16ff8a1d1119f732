// Who is at the other end of a client's socket, as the kernel vouches for it: every share of the
// host a client gets is keyed by this, never by what the client's messages say of themselves.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace hv::wdfhost {

// A process id together with the process's start time, so that an id the system has reused is
// another client; or, for a process this host cannot name by an id, a key of its own (marked).
using PeerProcess = std::uint64_t;

// The key of the process at the other end of `socket`, whose peer credentials name `process` (0
// when it runs in a pid namespace this host cannot see); `proc` is where the processes are listed.
PeerProcess peerProcessKey(int socket, pid_t process, const char* proc = "/proc");
// Whether the key names a process by an id this host sees (one whose life it can check).
bool isVisibleProcess(PeerProcess key);
// Whether that process still runs: not ended (nor waiting to be reaped), its id not reused.
bool peerProcessAlive(PeerProcess key, const char* proc = "/proc");

}  // namespace hv::wdfhost
