#pragma once

// Writes to the eventfd behind a user process's event that cannot hold up the writing thread.
//
// The process shares the descriptor's open file description with the host, so it can make the
// descriptor blocking again after the host made it non-blocking; a write to a counter it has
// filled would then wait until it reads, holding up whichever thread of the kernel set its
// event: the clock's, with every timer behind it. Such a write is cut short.

#include <cstdint>

namespace hv::wdf {

enum class UserEventWrite {
    eWritten,  // added to the counter
    eFull,     // the counter had no room for it
    eHeldUp,   // it waited for the process to read, and was cut short
    eFailed,   // any other error
};

// Adds `value` to the counter of the eventfd `fd`.
UserEventWrite writeUserEvent(int fd, std::uint64_t value);

}  // namespace hv::wdf
