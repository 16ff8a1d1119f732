// The settings dialog on a private X server, opened by asiohost while it streams through the
// kernel driver in hvhost with the Velmo looped back: shown and kept as a screenshot, its Sample
// Rate drop-down opened by a click (pictured open) and 96000 chosen by a second click; the host hears of the
// change once as a buffer-size change with the new rate, is never asked to reset, and streams on at that
// rate. The test then closes the dialog with its caption's close button, as a user does; the host's own
// time-out only ends a dialog that a failed test left open.
#include "driver_host_process.h"

#include <hvtest/built_files.h>
#include <hvtest/event_wait.h>
#include <hvtest/peer_process.h>
#include <hvtest/shell_command.h>
#include <hvtest/temp_root.h>
#include <hvtest/test_programs.h>
#include <hvtest/x_window_photo.h>
#include <hvtest/xvfb_server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace asiotest {
namespace {

using hv::test::WindowPhoto;
using hv::test::XvfbServer;

// Where the dialog's window shows the Sample Rate drop-down: the middle of its button, and of its
// menu's 96000 row (the fourth, rows of 18 pixels below the button), as the default sheet lays
// out the Audio Settings tab under the window's caption.
constexpr int kRateButtonX = 198, kRateButtonY = 133;
constexpr int kRateMenuTop = 143, kRateMenuBottom = 215;
constexpr int kRate96000Y = 207;
// The caption's close button: the square at the caption's right end, as high as the caption.
constexpr int kCloseButtonFromRight = 15, kCloseButtonY = 15;
// How long the host keeps a dialog that nobody closed. Each step of a loaded machine may take
// seconds, so the dialog must outlast every step of the test; the test closes it itself.
constexpr int kDialogBackstopSeconds = 300;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(SettingsDialogOnX, OpensInsideAStreamingHostAndTheHostFollowsARateChangedMeanwhile) {
    if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    hv::test::TempRoot root("hvasiox");
    DriverHostProcess host;
    ASSERT_TRUE(host.start(1));
    std::string output;
    ASSERT_EQ(runShipped("hvregsvr32 /s " + hv::test::builtFile("hvvelmoasio64.so"), &output), 0) << output;
    ASSERT_TRUE(DriverHostProcess::until([] { return runShipped("asiohost info") == 0; }));
    ASSERT_EQ(runShipped("hvhost ctl velmo 1 loopback on 0", &output), 0) << output;
    ASSERT_EQ(hv::test::runShellCommand(hv::test::testProgram("asio_e2e_settings rate 48000"), &output), 0)
        << output;

    XvfbServer server;
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    hv::test::PeerProcess asiohost(
        "/usr/bin/env", {"-u", "HV_DISPLAY", "DISPLAY=" + server.name(), hv::test::builtFile("asiohost"),
                         "panel", "--close-after", std::to_string(kDialogBackstopSeconds), "--seconds", "1"});
    std::string window;
    DriverHostProcess::until([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.run("xdotool search --onlyvisible --name '^Korvane Velmo$' 2>/dev/null", &window);
        while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
        return !window.empty();
    });
    ASSERT_FALSE(window.empty()) << "the settings dialog did not show";

    // Let the first frames reach the screen, then keep a picture of the dialog.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const WindowPhoto closed =
        hv::test::photographWindow(server, std::stoul(window), "asio-settings-dialog", output);
    ASSERT_FALSE(closed.pixels.empty()) << output;
    ASSERT_GT(closed.height, kRateMenuBottom);
    // The whole dialog is on the screen: the picture, cut at the screen's edges, is as wide as the
    // window (a dialog placed for its size before the panel's layout grew off the screen's edge).
    std::string geometry;
    ASSERT_EQ(server.run("xdotool getwindowgeometry --shell " + window, &geometry), 0) << geometry;
    const std::size_t widthAt = geometry.find("WIDTH=");
    ASSERT_NE(widthAt, std::string::npos) << geometry;
    const int width = std::stoi(geometry.substr(widthAt + 6));
    EXPECT_EQ(closed.width, width) << "the dialog reaches past the screen";

    // A click on the drop-down opens its menu over what the dialog showed below the button.
    const auto clickAt = [&](int x, int y) {
        std::string out;
        EXPECT_EQ(server.run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                                 std::to_string(y) + " click 1",
                             &out),
                  0)
            << out;
    };
    clickAt(kRateButtonX, kRateButtonY);
    // A quarter of the pixels under the button's middle, where the menu's rows show.
    const int enough = 80 * (kRateMenuBottom - kRateMenuTop) / 4;
    int changed = 0;
    for (int i = 0; i < 40 && changed <= enough; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const WindowPhoto open =
            hv::test::photographWindow(server, std::stoul(window), "asio-settings-rate-dropdown", output);
        if (open.width != closed.width || open.height != closed.height) continue;
        changed = 0;
        for (int y = kRateMenuTop; y < kRateMenuBottom; ++y)
            for (int x = kRateButtonX - 40; x < kRateButtonX + 40; ++x)
                changed += open.at(x, y) != closed.at(x, y);
    }
    ASSERT_GT(changed, enough) << "the click did not open the menu";

    clickAt(kRateButtonX, kRate96000Y);
    // The dialog as it shows the rate chosen, kept beside the others.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hv::test::photographWindow(server, std::stoul(window), "asio-settings-rate-chosen", output);
    clickAt(width - kCloseButtonFromRight, kCloseButtonY);

    const int status = asiohost.waitExit(hv::test::kEventWaitMs);
    std::string report;
    for (std::string line; !(line = asiohost.readLine(1000)).empty();) report += line + "\n";
    // The real-time stream of a busy machine may drop samples (exit status 4); the loopback must
    // still come back.
    EXPECT_TRUE(status == 0 || status == 4) << status << "\n" << report;
    EXPECT_TRUE(contains(report, "controlPanel: ASE_OK")) << report;
    EXPECT_TRUE(contains(report, "stream: 96000 Hz")) << report;
    EXPECT_TRUE(contains(report, "requests: 0 reset, 1 buffer-size")) << report;
    // One restart of the host's own, for the rate change; a loaded machine's stream may add the
    // driver's restarts after a halt, which the report counts apart.
    const std::size_t restartsAt = report.find("; restarts ");
    ASSERT_NE(restartsAt, std::string::npos) << report;
    int restarts = 0, byDriver = 0;
    std::sscanf(report.c_str() + restartsAt, "; restarts %d (%d by the driver", &restarts, &byDriver);
    EXPECT_EQ(restarts - byDriver, 1) << report;
    EXPECT_TRUE(contains(report, "; rate changes 1\n")) << report;
    EXPECT_TRUE(contains(report, "round trip")) << "the loopback came back\n" << report;
}

}  // namespace
}  // namespace asiotest
