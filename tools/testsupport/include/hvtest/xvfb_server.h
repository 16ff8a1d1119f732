// A private X server for a test: Xvfb on a display it picks itself, reachable only through its
// local socket, ended (with everything it started) when the object goes. DISPLAY is never set in
// the test's own environment; commands run here get it on their command line.
#pragma once

#include <hvtest/built_files.h>
#include <hvtest/event_wait.h>
#include <hvtest/shell_command.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hv::test {

class XvfbServer {
public:
    // Whether Xvfb is on the PATH at all (tests skip without it).
    static bool installed() { return runShellCommand("command -v Xvfb") == 0; }

    XvfbServer(int width = 1280, int height = 1024) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_t pid = ::fork();
        if (pid == 0) {
            // The server goes with the test, even when the test dies first.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     screen.c_str(), "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        pid_ = pid;
        // The server writes its display number once it listens; a loaded machine may take long
        // to start it (it compiles its keyboard map first), and a server that fails closes the pipe.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (::poll(&wait, 1, kEventWaitMs) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }

    ~XvfbServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"

    // Runs a shell command line against this server; its exit status and output.
    int run(const std::string& command, std::string* output = nullptr) const {
        return runShellCommand("DISPLAY=" + name_ + " " + command, output);
    }

    // The folder screenshots are kept in: build/artifacts/screenshots.
    static std::filesystem::path screenshotFolder() {
        auto folder =
            std::filesystem::path(builtFile("")).parent_path().parent_path() / "artifacts" / "screenshots";
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace hv::test
