// Programs only the tests run (peers, clients), kept apart from the user's programs in bin/.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hv::test {

// HV_TEST_BIN_DIR/<name>, else testbin/<name> beside the folder of the running program.
inline std::string testProgram(const std::string& name) {
    if (const char* dir = std::getenv("HV_TEST_BIN_DIR"); dir && *dir) return std::string(dir) + "/" + name;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "testbin" / name)
        .string();
}

}  // namespace hv::test
