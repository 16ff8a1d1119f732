// The foundation library started for one test on the test's own machine root, as every program
// of the system starts it before it makes a device object.
#pragma once

#include <gp/init.h>

#include <hvtest/temp_root.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>

namespace HV::HWA2::test {

class LibraryScope {
public:
    LibraryScope() {
        started_ = GP::init(GP::makeApplicationCode('H', 'V', 'C', 'P'), u"Device access tests",
                            GP::kLibraryVersion, GP::kBuildWord);
        EXPECT_TRUE(started_);
    }
    ~LibraryScope() {
        if (started_) GP::shutdown();
    }
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

    const std::string& root() const { return root_.path(); }

private:
    hv::test::TempRoot root_{"hvhwa"};
    bool started_ = false;
};

}  // namespace HV::HWA2::test
