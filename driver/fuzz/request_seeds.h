// The fuzz target's seed inputs: every code of the protocol's rule table with the lengths its rule
// asks for, from both callers, and the client sequences a streaming client goes through.
#pragma once

#include <cstdint>
#include <vector>

namespace drvfuzz {

std::vector<std::vector<std::uint8_t>> seedInputs();

}  // namespace drvfuzz
