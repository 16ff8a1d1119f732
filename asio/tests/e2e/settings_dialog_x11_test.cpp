// The settings dialog on a private X server, opened by asiohost while it streams through the
// kernel driver in hvhost with the Velmo looped back: shown and kept as a screenshot, a rate
// changed while it is open, closed with the Escape key; the host hears of the change once as a
// buffer-size change with the new rate and streams on at that rate.
#include "driver_host_process.h"

#include <hvtest/peer_process.h>
#include <hvtest/temp_root.h>
#include <hvtest/xvfb_server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace asioe2e {
namespace {

using hv::test::XvfbServer;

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
    ASSERT_EQ(runShipped("asio_e2e_settings rate 48000", &output), 0) << output;

    XvfbServer server;
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    hv::test::PeerProcess asiohost(
        "/usr/bin/env", {"-u", "HV_DISPLAY", "DISPLAY=" + server.name(), hv::test::builtFile("asiohost"),
                         "panel", "--seconds", "1"});
    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.run("xdotool search --onlyvisible --name '^Korvane Velmo$' 2>/dev/null", &window);
        while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
    }
    ASSERT_FALSE(window.empty()) << "the settings dialog did not show";

    // Let the first frames reach the screen, then keep a picture of the dialog.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::filesystem::path shot = XvfbServer::screenshotFolder() / "asio-settings-dialog.png";
    std::filesystem::remove(shot);
    EXPECT_EQ(
        server.run("xwd -silent -id " + window + " | convert xwd:- png:" + shot.string() + " 2>&1", &output),
        0)
        << output;
    EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0);

    ASSERT_EQ(runShipped("asio_e2e_settings rate 96000", &output), 0) << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(server.run("xdotool windowfocus " + window + " key Escape", &output), 0) << output;

    const int status = asiohost.waitExit(20000);
    std::string report;
    for (std::string line; !(line = asiohost.readLine(1000)).empty();) report += line + "\n";
    // The real-time stream of a busy machine may drop samples (exit status 4); the loopback must
    // still come back.
    EXPECT_TRUE(status == 0 || status == 4) << status << "\n" << report;
    EXPECT_TRUE(contains(report, "controlPanel: ASE_OK")) << report;
    EXPECT_TRUE(contains(report, "stream: 96000 Hz")) << report;
    EXPECT_TRUE(contains(report, "requests: 0 reset, 1 buffer-size")) << report;
    EXPECT_TRUE(contains(report, "restarts 1; rate changes 1")) << report;
    EXPECT_TRUE(contains(report, "round trip")) << "the loopback came back\n" << report;
}

}  // namespace
}  // namespace asioe2e
