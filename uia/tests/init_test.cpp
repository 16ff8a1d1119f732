// The layer's own init and exit: version checks end the process with the layer's assertion; a
// failed step undoes everything; exit is safe after a partial init and when repeated.
#include "uia_test_support.h"

#include <uia/init.h>

#include <gtest/gtest.h>

namespace {

TEST(InitUIA, StartsOnceExitsAnyNumberOfTimes) {
    HV::UIA::test::TempRoot root;
    HV::UIA::test::Foundation foundation;
    EXPECT_TRUE(HV::UIA::initUIA(0x04010000, 0x000F0002));
    // The font part is started already: the second init fails and undoes the whole layer.
    EXPECT_FALSE(HV::UIA::initUIA(0x04010000, 0x000F0002));
    EXPECT_TRUE(HV::UIA::initUIA(0x04010000, 0x000F0002)) << "the failed init left nothing started";
    HV::UIA::exitUIA();
    HV::UIA::exitUIA();
    EXPECT_TRUE(HV::UIA::initUIA(0x04010000, 0x000F0002));
    HV::UIA::exitUIA();
}

TEST(InitUIADeathTest, VersionMismatchesAreAssertions) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case {
        std::uint32_t version;
        std::uint32_t buildWord;
        const char* line;
    };
    const Case cases[] = {
        {0x04010001, 0x000F0002, "src\\\\Init_UIA:156"},
        {0x04000000, 0x000F0002, "src\\\\Init_UIA:156"},
        {0x04010000, 0x000F0003, "src\\\\Init_UIA:159"},
        {0x04010000, 0x00100002, "src\\\\Init_UIA:162"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EXIT(HV::UIA::initUIA(c.version, c.buildWord), ::testing::ExitedWithCode(1), c.line);
    }
}

}  // namespace
