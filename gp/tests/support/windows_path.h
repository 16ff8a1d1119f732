// The Windows form of a Linux path: drive Z: is the Linux root.
#pragma once

#include <string>

namespace HV::GP::Test {

inline std::u16string windowsPath(const std::string& linuxPath) {
    std::u16string out = u"Z:";
    for (unsigned char c : linuxPath) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return out;
}

}  // namespace HV::GP::Test
