// The XML platform's start and stop: once only, with the version and build word it was built
// against; anything else ends the process through the assertion with the place it failed at. The
// platform comes up on a thread of its own, from its module.
#include "xml_platform.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <gtest/gtest.h>

namespace {

TEST(XmlPlatform, StartsOnceAndStopsOnce) {
    EXPECT_FALSE(HV::XML::isStarted());
    HV::XML::shutdown();  // nothing to stop
    EXPECT_TRUE(HV::XML::init(HV::XML::kLibraryVersion, HV::XML::kBuildWord));
    EXPECT_TRUE(HV::XML::isStarted());
    ASSERT_TRUE(HV::XML::waitForPlatform()) << "the module beside the program loads";
    // The platform is up: Xerces hands out its memory manager only then.
    EXPECT_NE(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
    HV::XML::shutdown();
    EXPECT_FALSE(HV::XML::isStarted());
    HV::XML::shutdown();
    EXPECT_TRUE(HV::XML::init(HV::XML::kLibraryVersion, HV::XML::kBuildWord)) << "a new start after a stop";
    HV::XML::shutdown();
}

TEST(XmlPlatformDeathTest, WrongStartsEndTheProcessAtTheirPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        std::uint32_t version;
        std::uint32_t build;
        const char* place;
    } cases[] = {
        {0x02010000, HV::XML::kBuildWord, "Init_XML:113"},
        {HV::XML::kLibraryVersion, 0x000F0003, "Init_XML:116"},
        {HV::XML::kLibraryVersion, 0x00100002, "Init_XML:119"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(HV::XML::init(c.version, c.build), ::testing::ExitedWithCode(1), c.place);
    }
    EXPECT_EXIT(
        {
            HV::XML::init(HV::XML::kLibraryVersion, HV::XML::kBuildWord);
            HV::XML::waitForPlatform();  // the process ends with the first start done, not inside it
            HV::XML::init(HV::XML::kLibraryVersion, HV::XML::kBuildWord);
        },
        ::testing::ExitedWithCode(1), "Init_XML:55");
}

}  // namespace
