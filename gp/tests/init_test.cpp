/*
 * Checks the library-wide start and shutdown, which bring up and tear down the critical section
 * pool, device notifications, the registry lock, the file types, the volume list and COM on the
 * calling thread. A start can be repeated after a shutdown, and a failed start leaves nothing
 * running. The caption is cut to 255 UTF-16 units without splitting a surrogate pair. Death tests
 * show that starting twice, a wrong library version or a wrong build word ends the process with
 * code 1 after printing a message.
 */
#include <gp/critical_section.h>
#include <gp/device_notification.h>
#include <gp/file_types.h>
#include <gp/init.h>
#include <gp/registry_key.h>
#include <gp/volume_list.h>

#include "support/temp_root.h"

#include <win32/objbase.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <string>

using namespace HV::GP;

namespace {

// Death tests here use the threadsafe style, which runs each one in a freshly started copy of the
// test binary instead of a fork of the running process.
class DeathStyle : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
// Registered during static initialisation so the flag is set before any test runs; Google Test
// owns the environment afterwards.
const auto* const gDeathStyle = ::testing::AddGlobalTestEnvironment(new DeathStyle);

// The application code used in most tests; the window title check below expects it to appear as
// HVCP.
constexpr std::uint32_t kHVCP = makeApplicationCode('H', 'V', 'C', 'P');

class InitTest : public ::testing::Test {
protected:
    // Shuts the library down after every test, including ones that left it running or whose start
    // failed.
    void TearDown() override { shutdown(); }

    // Nothing of the library is left: no window, no pool chunk, no lock, no listener.
    static void expectNothingRuns() {
        EXPECT_FALSE(isInitialized());
        EXPECT_FALSE(VolumeList::running());
        EXPECT_FALSE(FileTypes::isInitialized());
        EXPECT_FALSE(DETAIL::criticalSectionPoolRunning());
        EXPECT_TRUE(DETAIL::criticalSectionPoolChunks().empty());
        EXPECT_FALSE(DETAIL::deviceNotificationsRunning());
        EXPECT_EQ(DETAIL::deviceNotificationWindow(), nullptr);
        EXPECT_EQ(DETAIL::deviceNotificationListenerCount(), 0u);
        EXPECT_FALSE(DETAIL::registryLockExists());
    }

    HV::GP::test::TempRoot root_;
};

}  // namespace

// Two rounds show that a shutdown leaves the library able to start again.
TEST_F(InitTest, StartBuildsEveryComponentAndShutdownTearsThemDown) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(init(kHVCP, u"Halverd Korvane Velmo Control Panel", kLibraryVersion, kBuildWord));
        EXPECT_TRUE(isInitialized());
        EXPECT_EQ(applicationCode(), kHVCP);
        EXPECT_EQ(std::u16string(libraryCaption()), u"Halverd Korvane Velmo Control Panel");
        EXPECT_TRUE(DETAIL::criticalSectionPoolRunning());
        EXPECT_TRUE(DETAIL::deviceNotificationsRunning());
        EXPECT_TRUE(DETAIL::registryLockExists());
        // The library's own listener keeps the volume list current. The listener list and the
        // volume list each hold a lock from the pool.
        EXPECT_EQ(DETAIL::deviceNotificationListenerCount(), 1u);
        // Two pool blocks are in use: one for the listener list and one for the volume list.
        EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 2u);
        EXPECT_TRUE(VolumeList::running());
        VolumeInfo driveC;
        EXPECT_TRUE(VolumeList::find(u"C:", driveC));
        EXPECT_EQ(FileTypes::findByExtension(u"png"), FileTypes::builtIn(FileTypes::kPng));
        HWND window = DETAIL::deviceNotificationWindow();
        ASSERT_NE(window, nullptr);
        WCHAR title[64] = {};
        GetWindowTextW(window, title, 64);
        // The notification window is titled from the application code and stays hidden.
        EXPECT_EQ(std::u16string(title), u"HV-HVCP-DeviceNotificationWindow");
        EXPECT_FALSE(IsWindowVisible(window));
        shutdown();
        expectNothingRuns();
        // The code and the caption outlive the shutdown.
        EXPECT_EQ(applicationCode(), kHVCP);
        EXPECT_EQ(std::u16string(libraryCaption()), u"Halverd Korvane Velmo Control Panel");
    }
}

TEST_F(InitTest, ShutdownWithoutStartIsHarmless) {
    shutdown();
    shutdown();
    expectNothingRuns();
}

// The caption keeps at most 255 UTF-16 units.
TEST_F(InitTest, CaptionIsCutWithoutSplittingASurrogatePair) {
    const std::u16string exactly255(255, u'x');
    const std::u16string longName(300, u'w');
    std::u16string surrogateAt255(254, u'y');
    // 254 units of y and a two-unit character put the high surrogate exactly at the limit, so the
    // whole pair goes and the caption keeps 254 units.
    surrogateAt255 += u"\U0001F3B5";  // high surrogate is the 255th unit
    surrogateAt255 += u"zz";
    struct Case {
        const char16_t* name;
        std::u16string caption;
    } cases[] = {
        {exactly255.c_str(), exactly255},
        {longName.c_str(), std::u16string(255, u'w')},
        {surrogateAt255.c_str(), std::u16string(254, u'y')},
        {nullptr, u"Halverd"},
        {u"", u""},
        {u"ASIO", u"ASIO"},
    };
    for (const Case& c : cases) {
        // Each case starts and shuts down once so that every caption is set afresh.
        ASSERT_TRUE(init(makeApplicationCode('H', 'v', 'A', 'S'), c.name, kLibraryVersion, kBuildWord));
        EXPECT_EQ(std::u16string(libraryCaption()), c.caption);
        shutdown();
    }
}

// Taking the window class name first makes the device-notification step of the start fail after
// the earlier steps have run.
TEST_F(InitTest, FailedStartUndoesEverything) {
    // The notification window's class name is taken, so the device notifications cannot start.
    const std::u16string className = DETAIL::deviceNotificationClassName();
    WNDCLASSW taken{};
    taken.lpfnWndProc = DefWindowProcW;
    taken.lpszClassName = className.c_str();
    ASSERT_NE(RegisterClassW(&taken), 0);
    // The start reports failure and undoes every step it had taken.
    EXPECT_FALSE(init(kHVCP, u"Panel", kLibraryVersion, kBuildWord));
    expectNothingRuns();
    // A shutdown after a failed start is harmless and changes nothing.
    shutdown();  // after a failed start
    expectNothingRuns();
    ASSERT_TRUE(UnregisterClassW(className.c_str(), nullptr));
    // Once the obstacle is gone the next start works.
    EXPECT_TRUE(init(kHVCP, u"Panel", kLibraryVersion, kBuildWord));
}

// COM is left initialised by the start on this thread.
TEST_F(InitTest, ComIsInitialisedOnTheStartingThread) {
    ASSERT_TRUE(init(kHVCP, u"Panel", kLibraryVersion, kBuildWord));
    // The library holds one initialisation of its own: a further one on this thread only counts.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // Balances the extra initialisation, which only raised the count.
    CoUninitialize();
}

// Runs without the fixture because the death test's child process does the starting.
TEST(InitDeathTest, StartingTwiceIsAFailedAssertion) {
    HV::GP::test::TempRoot root;
    // The second start fails its assertion. The child prints a message box with the given caption,
    // a location and an OK button, and then exits with code 1.
    EXPECT_EXIT(
        {
            init(kHVCP, u"Panel", kLibraryVersion, kBuildWord);
            init(kHVCP, u"Panel", kLibraryVersion, kBuildWord);
        },
        ::testing::ExitedWithCode(1),
        "\\[MessageBox\\] Panel\n  Error gp\\\\src\\\\Common/Init_GP:70\n  \\[OK\\]");
}

// A wrong version or build word ends the process both through checkVersion and through init, with
// the same message.
TEST(InitDeathTest, VersionAndBuildWordMismatches) {
    // The location in the expected message tells which check rejects each case: every wrong
    // version goes to one check, and the wrong build words are split between two others.
    struct Case {
        std::uint32_t version;
        std::uint32_t buildWord;
        int line;
    } cases[] = {
        {kLibraryVersion + 1, kBuildWord, 225},
        {kLibraryVersion + 1, 0x12345678, 225},
        {0, 0, 225},
        {kLibraryVersion, 0x000F0003, 228},
        {kLibraryVersion, 0x00100003, 228},
        {kLibraryVersion, 0x00100002, 231},
    };
    for (const Case& c : cases) {
        const std::string expected = "Error gp\\\\src\\\\Common/Init_GP:" + std::to_string(c.line) + "\n";
        EXPECT_EXIT(checkVersion(c.version, c.buildWord), ::testing::ExitedWithCode(1), expected);
        EXPECT_EXIT(init(kHVCP, u"Panel", c.version, c.buildWord), ::testing::ExitedWithCode(1), expected);
    }
    // The matching version and build word pass without ending the process.
    checkVersion(kLibraryVersion, kBuildWord);  // returns
}
