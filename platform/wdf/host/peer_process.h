// Who is at the other end of a client's socket, as the kernel vouches for it: every share of the
// host a client gets is keyed by this, never by what the client's messages say of themselves.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace hv::wdfhost {

// A process id together with the process's start time, so that an id the system has reused is
// another client.
using PeerProcess = std::uint64_t;

// The key of the process a socket's peer credentials name (without a start time once it has gone).
PeerProcess peerProcessKey(pid_t process);

}  // namespace hv::wdfhost
