// Programs and libraries built beside the tests, and how a Windows program names them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hv::test {

// A program or library built beside the tests (HV_BIN_DIR, else the test program's folder).
inline std::string builtFile(const std::string& name) {
    if (const char* dir = std::getenv("HV_BIN_DIR"); dir && *dir) return std::string(dir) + "/" + name;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The Windows form of a Linux path (Z: is the Linux root).
inline std::u16string windowsFormOf(const std::string& linuxPath) {
    std::u16string out = u"Z:";
    for (char c : linuxPath)
        out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace hv::test
