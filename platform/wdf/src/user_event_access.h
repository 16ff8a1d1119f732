#pragma once

// Writes and reads of the eventfd behind a user process's event that cannot hold up the thread
// that makes them.
//
// The process shares the descriptor's open file description with the host, so it can make the
// descriptor blocking again after the host made it non-blocking; a write to a counter it has
// filled would then wait until it reads, and a read of an empty one until it writes, holding up
// whichever thread of the kernel set or reset its event: the clock's, with every timer behind it.
// A blocking description is not written or read at all; a write or read that waits all the same,
// because the process made the description blocking just after the look, is cut short.

#include <cstdint>

namespace hv::wdf {

// Adds `value` to the counter of the eventfd `fd`. False when the write could wait for the
// process: the description is blocking (nothing was written), or the write waited and was cut
// short. A counter too full to take the value (EAGAIN) stands set, and counts as written, as does
// any other error, which a retry would meet again.
bool writeUserEvent(int fd, std::uint64_t value);

// Takes the counter of the eventfd `fd` to zero. False when the read could wait for the process,
// as for writing; an empty counter (EAGAIN) counts as read.
bool readUserEvent(int fd);

}  // namespace hv::wdf
