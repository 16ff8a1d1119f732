// The shipped programs and modules, each in a process of its own: hvhost with hvvelmousb.so on
// the simulated USB bus, the ASIO driver registered by hvregsvr32, and asiohost loading it.
#include <hvtest/built_files.h>
#include <hvtest/shell_command.h>
#include <hvtest/temp_root.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace asioe2e {
namespace {

int run(const std::string& commandLine, std::string* output = nullptr) {
    return hv::test::runShellCommand(hv::test::builtFile("") + commandLine, output);
}

// hvhost with the kernel driver module and `velmos` devices on the simulated USB bus, stopped on
// the way out.
class DriverHostProcess {
public:
    bool start(int velmos) {
        const std::string host = hv::test::builtFile("hvhost");
        const std::string driver = hv::test::builtFile("hvvelmousb.so");
        std::vector<std::string> args = {host, "--driver", driver, "--bus", "usb", std::to_string(velmos)};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
        return until([] { return run("hvhost ctl list") == 0; });
    }
    ~DriverHostProcess() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    static bool until(bool (*done)()) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

TEST(ShippedPrograms, AHostFindsNoDeviceUntilThereIsOne) {
    hv::test::TempRoot root("hvasioe2e");
    DriverHostProcess host;
    ASSERT_TRUE(host.start(0));
    std::string output;
    ASSERT_EQ(run("hvregsvr32 /s " + hv::test::builtFile("hvvelmoasio64.so"), &output), 0) << output;

    EXPECT_EQ(run("asiohost info", &output), 3) << output;
    EXPECT_NE(output.find("init failed: Device not connected."), std::string::npos) << output;

    // This time the device is there from the host's start (plugging it in while the host runs is
    // the in-process tests' part).
    host.stop();
    ASSERT_TRUE(host.start(1));
    ASSERT_TRUE(DriverHostProcess::until([] { return run("asiohost info") == 0; }));
    ASSERT_EQ(run("asiohost info", &output), 0) << output;
    for (const char* line : {"channels: 10 in, 10 out", "in   9  Ch D right", "rates: 44100 48000 88200 96000",
                             "clock 0: Internal (current)"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
}

}  // namespace
}  // namespace asioe2e
