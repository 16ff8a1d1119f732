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

}  // namespace hv::win32::testing
