// How long a test waits for another program to do what it waits for (a window, a line, its end).
// The wait ends with the event, so the bound only has to outlast a loaded machine: it is no guess
// of the machine's speed.
#pragma once

namespace hv::test {

inline constexpr int kEventWaitMs = 120000;

}  // namespace hv::test
