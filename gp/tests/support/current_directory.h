// Puts the process's current directory back when a test that moved it ends, so that later tests
// (and the tools they start) do not run in a folder that is gone.
#pragma once

#include <filesystem>

namespace HV::GP::test {

class CurrentDirectoryScope {
public:
    CurrentDirectoryScope() : saved_(std::filesystem::current_path()) {}
    ~CurrentDirectoryScope() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace HV::GP::test
