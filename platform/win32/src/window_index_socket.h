// Socket plumbing shared by the window server and its clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>

namespace hv::win32::user::indexsocket {

// The address of a socket in a folder. A path too long for sockaddr_un goes through the
// /proc/self/fd link of the folder, which this process keeps open.
bool addressFor(const std::string& folder, const std::string& name, sockaddr_un* address, socklen_t* length);

// The socket of a process's window server, in the index folder.
std::string socketName(std::uint32_t processId);

std::uint64_t nowMs();

// Writes everything before the deadline (a monotonic time in ms); false on error or time-out.
bool writeAll(int fd, const void* data, size_t size, std::uint64_t deadlineMs);

}  // namespace hv::win32::user::indexsocket
