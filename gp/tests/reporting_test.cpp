/*
 * Tests the library's reporting paths. log writes to the file named by HV_DEBUG_LOG when its
 * channel is enabled; showMessageBox prints a box to stderr and returns the answer named by
 * HV_MSGBOX_ANSWER; assertionFailed prints a report box and ends the process with exit code 1. The
 * death tests use the threadsafe style set by a global environment, and match the report's lines
 * against the child's stderr with regular expressions.
 */
#include <gp/assertion.h>
#include <gp/init.h>
#include <gp/log.h>
#include <gp/message_box.h>
#include <gp/text_conversion.h>

#include "support/run_command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace HV::GP;
using HV::GP::test::TempDir;

namespace {

// Death tests run in a fresh copy of the program, so state of the stand-in (its threads, its
// handle table) is never forked.
class DeathStyle : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
// Kept only so that registration runs during static initialization, before any test.
const auto* const gDeathStyle = ::testing::AddGlobalTestEnvironment(new DeathStyle);

// Sets the variable for just the one log call, then returns whatever that call wrote to the file.
std::string logged(const char* channel, const std::u16string& message) {
    TempDir dir;
    const std::string path = dir.file("debug.log");
    setenv("HV_DEBUG_LOG", path.c_str(), 1);
    log(channel, message.c_str(), message.size());
    unsetenv("HV_DEBUG_LOG");
    const auto bytes = HV::GP::test::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(Log, ChannelsDecideWhatIsWritten) {
    struct Case {
        const char* channel;
        std::string line;
    } cases[] = {
        {"+GP.VolumeInfo.rescanInternal",
         "GP.VolumeInfo.rescanInternal: DriveType DRIVE_NO_ROOT_DIR detected!?!\n"},
        {"", "DriveType DRIVE_NO_ROOT_DIR detected!?!\n"},
        {nullptr, "DriveType DRIVE_NO_ROOT_DIR detected!?!\n"},
        {"+", "DriveType DRIVE_NO_ROOT_DIR detected!?!\n"},
        {"++x", "+x: DriveType DRIVE_NO_ROOT_DIR detected!?!\n"},
        {"HWA.USBDevice", ""},
        {" +late", ""},
    };
    // A leading '+' enables the channel and is stripped, and whatever follows prefixes the line
    // with ": "; an empty rest, an empty channel or a null channel writes the bare message; "++x"
    // strips one plus; with no leading plus, even one after a space, nothing is written.
    // logChannelEnabled must agree with whether anything was written.
    for (const Case& c : cases) {
        EXPECT_EQ(logged(c.channel, u"DriveType DRIVE_NO_ROOT_DIR detected!?!"), c.line)
            << (c.channel ? c.channel : "(null)");
        EXPECT_EQ(logChannelEnabled(c.channel), !c.line.empty());
    }
}

TEST(Log, MessageIsTakenByItsLengthAndKeepsItsText) {
    const std::u16string message = u"Ger\u00E4t entfernt, und mehr";
    // The first 14 units are "Gerät entfernt"; the ä becomes the two UTF-8 bytes C3 A4, and a
    // newline ends the line.
    EXPECT_EQ(logged("+HWA", message.substr(0, 14)), "HWA: Ger\xC3\xA4t entfernt\n");
}

TEST(MessageBox, AnswersAreMappedAndTheCaptionDefaults) {
    struct Case {
        const char* answer;
        int buttons;
        int result;
    } cases[] = {
        {"IDOK", kButtonsOk, kResultOk},
        {"IDCANCEL", kButtonsOkCancel, kResultCancel},
        {"IDYES", kButtonsYesNo, kResultYes},
        {"IDNO", kButtonsYesNoCancel, kResultNo},
        {"IDABORT", kButtonsAbortRetryIgnore, kResultAbort},
        {"IDRETRY", kButtonsRetryCancel, kResultRetry},
        {"IDIGNORE", kButtonsAbortRetryIgnore, kResultIgnore},
        {"IDCLOSE", kButtonsOk, kResultOk},  // any other outcome counts as OK
    };
    for (const Case& c : cases) {
        setenv("HV_MSGBOX_ANSWER", c.answer, 1);
        ::testing::internal::CaptureStderr();
        const int result = showMessageBox(u"Troubleshoot.pdf could not be found.", c.buttons,
                                          kDefaultButtonNone, kIconNone, u"Korvane");
        const std::string box = ::testing::internal::GetCapturedStderr();
        // Each named answer maps to its result; IDCLOSE, which has no mapping, falls back to OK.
        EXPECT_EQ(result, c.result) << c.answer;
        EXPECT_NE(box.find("[MessageBox] Korvane"), std::string::npos) << box;
        EXPECT_NE(box.find("Troubleshoot.pdf could not be found."), std::string::npos) << box;
    }
    unsetenv("HV_MSGBOX_ANSWER");
    ::testing::internal::CaptureStderr();
    showMessageBox(u"Error opening Troubleshoot.pdf.", kButtonsOk, kDefaultButtonNone, kIconNone, nullptr);
    const std::string box = ::testing::internal::GetCapturedStderr();
    // Without a caption of its own the box takes the library's.
    EXPECT_NE(box.find("[MessageBox] " + wideToUtf8(libraryCaption()) + "\n"), std::string::npos) << box;
}

TEST(AssertionDeathTest, ShowsFileLineAndTextThenExitsWithOne) {
    // Each body line is indented two spaces, with a blank line between the location and the text;
    // the doubled escapes match the literal backslashes of the path.
    EXPECT_EXIT(
        assertionFailed("gp\\src\\Common/Init_GP", 70, "double start"), ::testing::ExitedWithCode(1),
        "\\[MessageBox\\] Halverd\n  Error gp\\\\src\\\\Common/Init_GP:70\n  \n  double start\n  \\[OK\\]");
}

TEST(AssertionDeathTest, WithoutTextNoBlankLines) {
    EXPECT_EXIT(assertionFailed("module.cpp", 12, nullptr), ::testing::ExitedWithCode(1),
                "  Error module.cpp:12\n  \\[OK\\]");
}

TEST(AssertionDeathTest, LongReportIsCutTo1023Characters) {
    const std::string file(600, 'f');
    const std::string text(600, 't');
    // "Error " + file + ":7" + "\n\n" leaves this many characters of the text.
    const std::size_t kept = 1023 - (6 + 600 + 2 + 2);
    EXPECT_EXIT(assertionFailed(file.c_str(), 7, text.c_str()), ::testing::ExitedWithCode(1),
                ":7\n  \n  t{" + std::to_string(kept) + "}\n  \\[OK\\]");
}

TEST(AssertionDeathTest, CodeAfterTheReportDoesNotRun) {
    // std::exit(0) would give code 0, so exit code 1 shows that assertionFailed never returns.
    EXPECT_EXIT(
        {
            assertionFailed("x.cpp", 1, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Error x.cpp:1");
}
