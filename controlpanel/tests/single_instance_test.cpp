// The program started twice on the null display: the second start brings the first one's window
// back and ends, without a window, tray icon or device object of its own; the first ends with
// "Exit". Also this test process as the second start, whose failed start-up exits twice.
#include "running_panel.h"

#include <gp/registry_key.h>

#include <hvtest/event_wait.h>
#include <hvtest/peer_process.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr const char16_t* kTitle = u"Halverd Korvane Velmo Control Panel";
constexpr const char16_t* kKey = u"hvvelmocpl-5B3E9A41-7C2D-4F86-A0E1-93D4C2B7F618";

// The first instance's main window, once it is there and its thread serves messages: until then
// a second start's activation, or a command sent to it, would wait on a program still starting.
HWND waitForWindow() {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(hv::test::kEventWaitMs);
    HWND found = nullptr;
    while (!(found = FindWindowW(nullptr, kTitle))) {
        if (Clock::now() >= until) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    DWORD_PTR ignored = 0;
    const UINT timeoutMs = static_cast<UINT>(std::max<decltype(leftMs)>(leftMs, 1));
    return SendMessageTimeoutW(found, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) ? found : nullptr;
}

class TwoStarts : public cpltest::RunningPanel {
protected:
    void SetUp() override {
        RunningPanel::SetUp();
        // The programs started here run on the null display, which a program without a display
        // refuses unless it is named.
        ::setenv("HV_DISPLAY", "null", 1);
        // The first instance starts with its window hidden, so that its return shows.
        storeSettings({{"StartMinimized", true}});
    }
    void TearDown() override {
        RunningPanel::TearDown();
        ::unsetenv("HV_DISPLAY");
    }
};

TEST_F(TwoStarts, TheSecondProgramBringsTheFirstBackAndEnds) {
    hv::test::PeerProcess first(HV::UIA::test::builtFile("hvvelmocpl"), {});
    const HWND window = waitForWindow();
    ASSERT_NE(window, nullptr);
    const HWND key = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kKey);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));

    hv::test::PeerProcess second(HV::UIA::test::builtFile("hvvelmocpl"), {"-tab=channels"});
    ASSERT_EQ(second.waitExit(hv::test::kEventWaitMs), 0);
    EXPECT_TRUE(IsWindowVisible(window)) << "the first instance's window is back";
    EXPECT_EQ(FindWindowW(nullptr, kTitle), window) << "and it is the only one";
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kKey), key);

    ASSERT_TRUE(PostMessageW(window, WM_COMMAND, 30002, 0));
    EXPECT_EQ(first.waitExit(hv::test::kEventWaitMs), 0);
    EXPECT_EQ(FindWindowW(nullptr, kTitle), nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, kKey), nullptr);
}

TEST_F(TwoStarts, AFailedStartExitsTwiceAndLeavesNothingBehind) {
    hv::test::PeerProcess first(HV::UIA::test::builtFile("hvvelmocpl"), {});
    const HWND firstWindow = waitForWindow();
    ASSERT_NE(firstWindow, nullptr);

    EXPECT_FALSE(start());
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(applicationDevice, nullptr);
    EXPECT_TRUE(hv::win32::trayIcons().empty());
    stop();
    // Once right after the failed start, once from the module's shutdown.
    ASSERT_EQ(module.exits.size(), 2u);
    for (const cpltest::ExitRecord& exit : module.exits) {
        EXPECT_FALSE(exit.started);
        EXPECT_FALSE(exit.deviceBefore);
        EXPECT_FALSE(exit.deviceAfter);
    }
    EXPECT_FALSE(HV::GP::isInitialized());

    ASSERT_TRUE(PostMessageW(firstWindow, WM_COMMAND, 30002, 0));
    EXPECT_EQ(first.waitExit(hv::test::kEventWaitMs), 0);
}

// The program installed in a folder of its own, with its manuals beside it.
TEST_F(TwoStarts, InstalledProgramOpensItsManualAndQuotesItsPathWithSpacesForAutoStart) {
    const std::filesystem::path folder =
        std::filesystem::path(root.path()) / "Program Files" / "Korvane Velmo";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "hvvelmocpl";
    std::filesystem::copy_file(HV::UIA::test::builtFile("hvvelmocpl"), copy);
    const std::filesystem::path manual = folder / "Documentation" / "Velmo Manual.pdf";
    std::filesystem::create_directories(manual.parent_path());
    std::ofstream(manual) << "%PDF-1.4\n";

    hv::test::PeerProcess program(copy.string(), {});
    const HWND window = waitForWindow();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_COMMAND, 40005, 0);  // Help > "Open Manual" > the first manual
    SendMessageW(window, WM_COMMAND, 40006, 0);  // no second manual
    EXPECT_EQ(shellRecord(), "open\t" + manual.string() + "\t\t1\n");
    SendMessageW(window, WM_COMMAND, 40000, 0);  // File > "Enable auto start on login"
    ASSERT_TRUE(PostMessageW(window, WM_COMMAND, 30002, 0));
    ASSERT_EQ(program.waitExit(hv::test::kEventWaitMs), 0);

    HV::UIA::test::Foundation foundation;
    HV::GP::RegistryKey run;
    ASSERT_TRUE(run.openPath(u"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             HV::GP::RegistryKey::kRead | HV::GP::RegistryKey::kCurrentUser));
    std::u16string entry;
    EXPECT_TRUE(run.readString(u"Halverd Korvane Velmo Control Panel", entry));
    EXPECT_EQ(entry, u"\"" + HV::UIA::test::TempRoot::windowsFormOf(copy.string()) + u"\"");
}

}  // namespace
