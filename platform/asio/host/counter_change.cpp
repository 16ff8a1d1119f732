#include "counter_change.h"

std::string counterChange(std::uint32_t before, std::uint32_t after) {
    if (after < before) return "reset during the stream, " + std::to_string(after) + " since";
    return std::to_string(after - before);
}
