// How a counter of the kernel driver changed over a stream. Another program may clear the
// driver's counters meanwhile (the control panel does when it opens and on every setting change):
// a counter that went down was reset, and only what it counted since is known.
#pragma once

#include <cstdint>
#include <string>

// "5" for a counter that went from 2 to 7; "reset during the stream, 3 since" for one that went
// from 9 to 3.
std::string counterChange(std::uint32_t before, std::uint32_t after);
