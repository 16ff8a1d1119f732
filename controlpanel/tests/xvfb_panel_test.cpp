// The real program on a private X server: started twice (the second start ends and leaves the
// first one's window the only one), a screenshot of its window, and its tray icon's menu used
// with xdotool to hide and show the window and to quit.
#include "uia_test_support.h"

#include <hvtest/peer_process.h>
#include <hvtest/x11_tray_manager.h>
#include <hvtest/xvfb_server.h>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using hv::test::XvfbServer;

constexpr const char* kTitleSearch = "'^Halverd Korvane Velmo Control Panel$'";
// Where the tray manager docks the icon: its window's corner plus the embedding offset.
constexpr const char* kTrayIconPoint = "1010 10";

class PanelOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        server = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        probe = XOpenDisplay(server->name().c_str());
        ASSERT_NE(probe, nullptr);
    }
    void TearDown() override {
        if (probe) XCloseDisplay(probe);
        server.reset();
    }

    // The program on this server (not on the null display the tests run with).
    std::unique_ptr<hv::test::PeerProcess> program(std::vector<std::string> arguments = {}) {
        std::vector<std::string> line = {"-u", "HV_DISPLAY", "DISPLAY=" + server->name(),
                                         uiatest::builtFile("hvvelmocpl")};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return std::make_unique<hv::test::PeerProcess>("/usr/bin/env", line);
    }
    // The ids of the program's viewable windows.
    std::string visibleWindows() {
        std::string out;
        server->run(std::string("xdotool search --onlyvisible --name ") + kTitleSearch + " 2>/dev/null",
                    &out);
        return out;
    }
    static bool within5s(const std::function<bool()>& done) {
        for (int i = 0; i < 100; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Right-clicks the tray icon and walks its menu down to the item and picks it.
    void chooseFromTray(int downs) {
        server->run(std::string("xdotool mousemove ") + kTrayIconPoint + " sleep 0.1 click 3");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string keys = "xdotool";
        for (int i = 0; i < downs; ++i) keys += " key Down";
        server->run(keys + " key Return");
    }

    uiatest::TempRoot root;
    std::unique_ptr<XvfbServer> server;
    Display* probe = nullptr;
};

TEST_F(PanelOnX, StartedTwiceShotAndDrivenThroughItsTrayIcon) {
    hv::test::TestTrayManager tray(probe);
    auto first = program();
    ASSERT_TRUE(within5s([&] { return !visibleWindows().empty(); })) << "the window did not show";
    const std::string window = visibleWindows();
    ASSERT_NE(tray.dockOne(), 0u) << "the tray icon did not dock";

    // Let the first frames reach the screen, then keep a picture of the window.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::filesystem::path shot = XvfbServer::screenshotFolder() / "controlpanel-window.png";
    std::filesystem::remove(shot);
    std::string out;
    EXPECT_EQ(server->run("xwd -silent -id " + std::to_string(std::stoul(window)) +
                              " | convert xwd:- png:" + shot.string() + " 2>&1",
                          &out),
              0)
        << out;
    EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0);

    auto second = program({"-tab=channels"});
    EXPECT_EQ(second->waitExit(10000), 0);
    EXPECT_EQ(visibleWindows(), window) << "the first start's window is the only one";

    chooseFromTray(1);  // "Hide Control Panel"
    EXPECT_TRUE(within5s([&] { return visibleWindows().empty(); })) << "the window did not hide";
    chooseFromTray(1);  // "Show Control Panel"
    EXPECT_TRUE(within5s([&] { return visibleWindows() == window; })) << "the window did not come back";

    chooseFromTray(2);  // past the separator: "Quit"
    EXPECT_EQ(first->waitExit(10000), 0);
}

}  // namespace
