// The foundation library started for one test on the test's own machine root, as every program
// of the system starts it before it makes a device object.
#pragma once

#include <gp/init.h>

#include <win32/internal/hv_root.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace HV::HWA2::Test {

class LibraryScope {
public:
    LibraryScope() {
        char pattern[] = "/tmp/hvhwa-XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("HV_ROOT", root_.c_str(), 1);
        hv::win32::resetHvRootForTests();
        started_ = GP::init(GP::makeApplicationCode('H', 'V', 'C', 'P'), u"Device access tests", GP::kLibraryVersion,
                            GP::kBuildWord);
        EXPECT_TRUE(started_);
    }
    ~LibraryScope() {
        if (started_) GP::shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

    const std::string& root() const { return root_; }

private:
    std::string root_;
    bool started_ = false;
};

}  // namespace HV::HWA2::Test
