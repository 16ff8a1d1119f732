#pragma once

// Writes to the eventfd behind a user process's event that cannot hold up the writing thread.
//
// The process shares the descriptor's open file description with the host, so it can make the
// descriptor blocking again after the host made it non-blocking; a write to a counter it has
// filled would then wait until it reads, holding up whichever thread of the kernel set its
// event: the clock's, with every timer behind it. Such a write is cut short.

#include <cstdint>

namespace hv::wdf {

// Adds `value` to the counter of the eventfd `fd`. False when the write waited for the process to
// read and was cut short; a counter too full to take the value (EAGAIN) stands set, and counts as
// written, as does any other error, which a retry would meet again.
bool writeUserEvent(int fd, std::uint64_t value);

}  // namespace hv::wdf
