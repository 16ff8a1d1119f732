// The hvhost program: a host in its own process, controlled by `hvhost ctl`, used by another
// process, refused a second time on one root, and stopped cleanly by a signal.
#include "host_fixture.h"

#include <hvtest/test_programs.h>

#include <win32/internal/device_io.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so that spawn can hand each child this process's own environment.
extern char** environ;

namespace hv::wdfhost::test {
namespace {

// Outcome of one program run to completion: the exit code as waitFor reports it, and all the
// program wrote.
struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Starts arguments[0] by its path without a PATH search, with standard output and error both sent
// to outputFd. It returns the child's id without waiting, so the caller must reap it with waitFor.
pid_t spawn(const std::vector<std::string>& arguments, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    std::vector<char*> argv;
    // posix_spawn takes non-const strings, but it only reads them, and `arguments` outlives the
    // call.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends. An exit gives its status; a death by signal gives 128 plus the
// signal number, so SIGTERM (15) reads as 143.
int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads the whole file; one that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Runs a program to its end and returns what it wrote. The file is truncated first, so output from
// an earlier run on the same path never leaks in. O_CLOEXEC does not reach the child's descriptors
// 1 and 2, because dup2 clears it on the copies.
ProgramRun run(const std::vector<std::string>& arguments, const std::string& outputPath) {
    int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ProgramRun result;
    result.exitCode = waitFor(spawn(arguments, fd));
    ::close(fd);
    result.output = readFile(outputPath);
    return result;
}

// Each test gets a fresh temporary root, and every output and log file goes under it.
class HvhostProgram : public testing::Test {
protected:
    std::string hvhost() const { return binDirectory() + "/hvhost"; }
    // Takes `arguments` by value so it can put the program path and "ctl" in front without
    // touching the caller's list.
    ProgramRun ctl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {hvhost(), "ctl"});
        // Each ctl call overwrites the same ctl.out, so only the latest call's output can be read.
        return run(arguments, root + "/ctl.out");
    }

    hv::test::TempRoot machine_{"hvwdf-program"};
    // Declared after machine_ so that it is initialised from a root that already exists.
    const std::string root = machine_.path();
};

TEST_F(HvhostProgram, RunsADriverUnderControlAndStopsCleanlyOnSignal) {
    std::string logPath = root + "/host.log";
    int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The host is left running in the background; its log goes to host.log, and it is reaped only
    // after the SIGTERM below.
    pid_t host =
        spawn({hvhost(), "--driver", binDirectory() + "/hvtestdrv.so", "--bus", "test", "1", "--log"}, logFd);
    ::close(logFd);
    ASSERT_GT(host, 0);
    // Waits until the host has published its single test device's interface; on a time-out, the
    // host's log explains why.
    ASSERT_TRUE(eventually([] { return hv::win32::publishedInterfaces().size() == 1; })) << readFile(logPath);

    // A second host on the same root, while the first runs, must refuse with exit code 1.
    ProgramRun second = run({hvhost(), "--driver", binDirectory() + "/hvtestdrv.so", "--bus", "test", "0"},
                            root + "/second.out");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.output.find("another driver host"), std::string::npos) << second.output;

    ProgramRun list = ctl({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("1 working test device 1209:0001 TEST0001"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("\\\\?\\usb#vid_1209&pid_0001#test0001#{6f1a2b3c"), std::string::npos)
        << list.output;

    // Device 1 already exists, so the plugged device is numbered 2, and a second interface
    // appears.
    ProgramRun plug = ctl({"plug", "31e2", "0a10", "SN9"});
    EXPECT_EQ(plug.exitCode, 0) << plug.output;
    EXPECT_EQ(plug.output, "plugged device 2\n");
    ASSERT_TRUE(eventually([] { return hv::win32::publishedInterfaces().size() == 2; }));
    for (const char* command : {"suspend", "resume", "unplug"}) {
        ProgramRun r = ctl({command, "2"});
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.output;
    }
    // A device number that was never plugged fails with exit code 1 and a one-line message.
    ProgramRun bad = ctl({"unplug", "7"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.output, "no device 7\n");
    ProgramRun unknown = ctl({"frobnicate"});
    EXPECT_EQ(unknown.exitCode, 1);

    ProgramRun client = run({hv::test::testProgram("wdf_test_client"), "roundtrip"}, root + "/client.out");
    EXPECT_EQ(client.exitCode, 0) << client.output;

    // The host must handle SIGTERM itself and exit 0. A death by the signal would make waitFor
    // return 143.
    ASSERT_EQ(::kill(host, SIGTERM), 0);
    EXPECT_EQ(waitFor(host), 0);
    std::string log = readFile(logPath);
    EXPECT_NE(log.find("SIGTERM: stopping"), std::string::npos) << log;
    EXPECT_NE(log.find("driver unloaded"), std::string::npos) << log;
    EXPECT_TRUE(hv::win32::publishedInterfaces().empty()) << "nothing stays published";
    ProgramRun after = ctl({"list"});
    // Exit code 2 means ctl found no host to talk to, which differs from the 1 for a refused
    // command.
    EXPECT_EQ(after.exitCode, 2) << "no host answers any more";
}

TEST_F(HvhostProgram, RefusesADriverItCannotLoad) {
    ProgramRun r = run({hvhost(), "--driver", root + "/missing.so", "--bus", "test", "0"}, root + "/out");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("cannot load the driver"), std::string::npos) << r.output;
    // An unknown option is a usage error (2), not a load failure (1); both runs reuse and truncate
    // the same output file.
    ProgramRun usage = run({hvhost(), "--frob"}, root + "/out");
    EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
}  // namespace hv::wdfhost::test
