// Gives a test its own machine: a fresh HV_ROOT (registry hives, drive C:, run/) in a temporary
// folder, removed afterwards.
#pragma once

#include <hvtest/temp_dir.h>

#include <win32/internal/hv_root.h>

#include <cstdlib>
#include <string>

namespace hv::test {

class TempRoot {
public:
    explicit TempRoot(const std::string& prefix = "hvtest-root") : dir_(prefix) {
        ::setenv("HV_ROOT", dir_.path().c_str(), 1);
        hv::win32::resetHvRootForTests();
    }
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

}  // namespace hv::test
