// The Windows form of a Linux path: drive Z: is the Linux root.
#pragma once

#include <hvtest/built_files.h>

namespace HV::GP::test {

inline std::u16string windowsPath(const std::string& linuxPath) {
    return hv::test::windowsFormOf(linuxPath);
}

}  // namespace HV::GP::test
