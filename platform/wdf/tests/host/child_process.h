// A process of the test's own (a test program under the host), with its standard output on a pipe.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace hv::wdfhost::test {

// A process the test started: killed and waited for when it goes, unless it was waited for before.
class OwnProcess {
public:
    OwnProcess() = default;
    OwnProcess(const OwnProcess&) = delete;
    OwnProcess& operator=(const OwnProcess&) = delete;
    ~OwnProcess() { end(); }
    // Its exit status, or -1 when a signal ended it.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    pid_t pid() const { return pid_; }

protected:
    // Kills it and waits, unless it was waited for before.
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        wait();
    }

    pid_t pid_ = -1;
};

// A process of the test's own, with its standard output on a pipe.
class Child : public OwnProcess {
public:
    explicit Child(std::vector<std::string> arguments) {
        int pipeFds[2];
        EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        int inFds[2];
        EXPECT_EQ(::pipe2(inFds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, inFds[0], 0);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        ::close(inFds[0]);
        out_ = pipeFds[0];
        in_ = inFds[1];
    }
    ~Child() {
        end();
        ::close(out_);
        ::close(in_);
    }
    // Reads standard output up to a line (or the end).
    std::string readLine() {
        std::string line;
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    std::string readAll() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // A line to its standard input.
    void writeLine(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    int out_ = -1;
    int in_ = -1;
};

// A process forked from the test, a client of the host with a process of its own: it runs `body`
// with a socket to the test (for a word or descriptors) and exits with what `body` returns. It
// keeps none of the test's descriptors, the host's among them, beside that socket.
class Forked : public OwnProcess {
public:
    explicit Forked(const std::function<int(int channel)>& body) {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            constexpr int kFirstKept = 3;
            ::dup2(pair[1], kFirstKept);
            ::close_range(kFirstKept + 1, ~0u, 0);
            ::_exit(body(kFirstKept));
        }
        ::close(pair[1]);
        channel_ = pair[0];
    }
    ~Forked() {
        end();
        ::close(channel_);
    }
    // Waits for the word the process sends, or false when it ended first.
    bool heard() {
        char word;
        return ::recv(channel_, &word, 1, 0) == 1;
    }
    static void say(int channel) { (void)!::send(channel, "!", 1, MSG_NOSIGNAL); }
    // In the process: waits for the test's word, or for the test to go.
    static bool heard(int channel) {
        char word;
        return ::recv(channel, &word, 1, 0) == 1;
    }
    // A word to the process.
    void tell() { say(channel_); }
    // Sends descriptors to the test over `channel`.
    static void pass(int channel, const std::vector<int>& fds) {
        WordWithDescriptors carrier(fds.size());
        carrier.word = '!';
        cmsghdr* c = CMSG_FIRSTHDR(&carrier.message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        (void)!::sendmsg(channel, &carrier.message, MSG_NOSIGNAL);
    }
    // The `count` descriptors the process passed.
    std::vector<int> received(std::size_t count) {
        WordWithDescriptors carrier(count);
        std::vector<int> fds;
        if (::recvmsg(channel_, &carrier.message, MSG_CMSG_CLOEXEC) != 1) return fds;
        if (cmsghdr* c = CMSG_FIRSTHDR(&carrier.message); c && c->cmsg_type == SCM_RIGHTS) {
            fds.resize((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            std::memcpy(fds.data(), CMSG_DATA(c), sizeof(int) * fds.size());
        }
        return fds;
    }

private:
    // A one-byte message with room for `count` descriptors beside it.
    struct WordWithDescriptors {
        explicit WordWithDescriptors(std::size_t count) : control(CMSG_SPACE(sizeof(int) * count)) {
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
        }
        WordWithDescriptors(const WordWithDescriptors&) = delete;
        WordWithDescriptors& operator=(const WordWithDescriptors&) = delete;
        std::vector<char> control;
        char word = 0;
        iovec io{&word, 1};
        msghdr message{};
    };

    int channel_ = -1;
};

}  // namespace hv::wdfhost::test
