// The log: one line per message to the debugger output. Only channels that are null, empty or
// begin with "+" are written; the line is the channel without its "+", ": " and the message.
#pragma once

#include <cstddef>

namespace HV::GP {

bool logChannelEnabled(const char* channel);

// `message` holds `length` UTF-16 units.
void log(const char* channel, const char16_t* message, std::size_t length);

}  // namespace HV::GP
