// Gives a test its own machine: a fresh HV_ROOT in a temporary folder, removed afterwards.
#pragma once

#include <win32/internal/hv_root.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hv::win32::testing {

class TempRoot {
public:
    TempRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hvwin32-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("HV_ROOT", path_.c_str(), 1);
        resetHvRootForTests();
    }
    ~TempRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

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

}  // namespace hv::win32::testing
