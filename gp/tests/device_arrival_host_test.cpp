// Device arrival and removal from a running driver host (the hvhost program with the framework's
// test driver), reaching a listener of the library through its window's message loop.
#include <gp/device_notification.h>
#include <gp/init.h>

#include "support/pump.h"
#include "support/recording_listener.h"
#include "support/run_command.h"
#include "support/temp_root.h"

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <cstdlib>

// Declared for posix_spawn, which hands this process's environment to hvhost.
extern char** environ;

using namespace HV::GP;
using HV::GP::test::pumpUntil;
using HV::GP::test::RecordingListener;
using HV::GP::test::runCommand;

namespace {

// Gives the directory holding hvhost and its test driver, taken from HV_BIN_DIR, or the working
// directory when it is unset.
std::string binDirectory() {
    const char* dir = std::getenv("HV_BIN_DIR");
    return dir ? dir : ".";
}

// The hvhost program on the test's own machine root, stopped (SIGTERM) at the end.
class HostProcess {
public:
    bool start() {
        const std::string host = binDirectory() + "/hvhost";
        const std::string driver = binDirectory() + "/hvtestdrv.so";
        // Returns false without spawning when hvhost is not executable or the driver is not
        // readable, so the test fails with the message naming the directory.
        if (::access(host.c_str(), X_OK) != 0 || ::access(driver.c_str(), R_OK) != 0) return false;
        std::vector<std::string> args = {host, "--driver", driver, "--bus", "test", "0"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // On failure pid_ is reset to -1 so the destructor sends no signal.
        if (::posix_spawn(&pid_, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return false;
        }
        // Up once its control socket answers.
        return pumpUntil([&] { return control("list"); });
    }
    ~HostProcess() {
        // Signals only a host that was spawned; waitpid then reaps it, so the child does not
        // outlive the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // Runs "hvhost ctl" with the command, discarding all output; the result is whether the command
    // succeeded.
    static bool control(const std::string& command) {
        return runCommand(binDirectory() + "/hvhost ctl " + command + " >/dev/null 2>&1");
    }

private:
    pid_t pid_ = -1;
};

}  // namespace

TEST(DeviceArrivalFromHost, PlugAndUnplugReachAListener) {
    HV::GP::test::TempRoot root;
    HostProcess host;
    ASSERT_TRUE(host.start()) << "hvhost with its test driver did not start from " << binDirectory();
    // The host is up before the library is initialised, and the listener is added before the plug,
    // so both notifications of the plug reach it.
    ASSERT_TRUE(init(makeApplicationCode('H', 'V', 'C', 'P'), u"Panel", kLibraryVersion, kBuildWord));
    RecordingListener listener("listener");
    DeviceNotificationHelper::addListener(&listener);
    ASSERT_TRUE(HostProcess::control("plug 1209 0001 SN9"));
    // A plug yields two calls and an unplug two more, so the waits are for 2 and then 4 calls.
    ASSERT_TRUE(pumpUntil([&] { return listener.calls.size() >= 2; }));
    ASSERT_TRUE(HostProcess::control("unplug 1"));
    ASSERT_TRUE(pumpUntil([&] { return listener.calls.size() >= 4; }));
    const std::string path = "\\\\?\\usb#vid_1209&pid_0001#sn9#{6f1a2b3c-4d5e-4f60-8a71-92b3c4d5e6f7}";
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"device in", "interface in " + path, "device out",
                                                        "interface out " + path}));

    // Removes the listener before shutdown, the reverse of the order it was set up in.
    DeviceNotificationHelper::removeListener(&listener);
    shutdown();
}
