// hvhost with the kernel driver module on the simulated USB bus, in a process of its own, for the
// tests that run the shipped programs each in its own process.
#pragma once

#include <hvtest/built_files.h>
#include <hvtest/event_wait.h>
#include <hvtest/shell_command.h>

#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace asiotest {

// A program built beside the tests with its arguments; its exit status (and output).
inline int runShipped(const std::string& commandLine, std::string* output = nullptr) {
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
        return until([] { return runShipped("hvhost ctl list") == 0; });
    }
    ~DriverHostProcess() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Polls until `done`; the bound only has to outlast a loaded machine.
    static bool until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hv::test::kEventWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace asiotest
