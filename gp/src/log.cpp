#include <gp/log.h>

#include <win32/windows.h>

#include <cstring>
#include <string>

namespace HV::GP {

bool logChannelEnabled(const char* channel) {
    return channel == nullptr || channel[0] == '\0' || channel[0] == '+';
}

void log(const char* channel, const char16_t* message, std::size_t length) {
    if (!logChannelEnabled(channel)) return;
    const char* name = channel == nullptr ? "" : (channel[0] == '+' ? channel + 1 : channel);
    const std::size_t nameLength = std::strlen(name);
    std::u16string line;
    line.reserve(nameLength + length + 5);
    if (nameLength > 0) {
        for (std::size_t i = 0; i < nameLength; ++i) line.push_back(static_cast<unsigned char>(name[i]));
        line.append(u": ");
    }
    if (message != nullptr) line.append(message, length);
    line.push_back(u'\n');
    // One call, so that lines of different threads never mix.
    OutputDebugStringW(line.c_str());
}

}  // namespace HV::GP
