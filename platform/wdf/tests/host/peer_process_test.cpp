// The key of a client process: a process id the system has reused is another client, and a process
// that has ended or waits to be reaped is not alive.
#include "peer_process.h"
#include "client_budget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace hv::wdfhost::test {
namespace {

// A connection made by a forked process of its own, which waits until it goes.
class OwnProcessConnection {
public:
    template <class Listener>
    explicit OwnProcessConnection(const Listener& listener) {
        int pipeFds[2];
        EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipeFds[1]);
            const int fd = listener.connect();
            char byte;
            (void)!::read(pipeFds[0], &byte, 1);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        ::close(pipeFds[0]);
        release_ = pipeFds[1];
    }
    ~OwnProcessConnection() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// A list of processes of the test's own, laid out as the system's.
class FakeProc {
public:
    FakeProc() {
        char path[] = "/tmp/hvproc-XXXXXX";
        root_ = ::mkdtemp(path) ? path : "";
    }
    ~FakeProc() { std::filesystem::remove_all(root_); }
    // The process `pid`, its command, state and start time (the 22nd field).
    void set(pid_t pid, char state, unsigned long long started) {
        std::filesystem::create_directories(root_ + "/" + std::to_string(pid));
        std::ofstream(root_ + "/" + std::to_string(pid) + "/stat")
            << pid << " (a (b) c) " << state << " 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 " << started
            << " 1000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0\n";
    }
    void remove(pid_t pid) { std::filesystem::remove_all(root_ + "/" + std::to_string(pid)); }
    const char* root() const { return root_.c_str(); }

private:
    std::string root_;
};

TEST(PeerProcess, AReusedProcessIdIsAnotherClientAndTheFirstHasEnded) {
    FakeProc proc;
    constexpr pid_t kPid = 4242;
    proc.set(kPid, 'S', 1000);
    const PeerProcess first = peerProcessKey(-1, kPid, proc.root());
    EXPECT_TRUE(isVisibleProcess(first));
    EXPECT_TRUE(peerProcessAlive(first, proc.root()));
    proc.set(kPid, 'R', 1234);  // the id, given to a process started later
    const PeerProcess second = peerProcessKey(-1, kPid, proc.root());
    EXPECT_NE(first, second);
    EXPECT_FALSE(peerProcessAlive(first, proc.root()));
    EXPECT_TRUE(peerProcessAlive(second, proc.root()));

    // The new process has bounds of its own, whatever the first left behind.
    ClientBudget budget([&](PeerProcess process) { return peerProcessAlive(process, proc.root()); });
    std::vector<ClientBudget::Account> handles;
    handles.reserve(ClientBudget::kProcessBytes / ClientBudget::kHandleBytes + 1);
    for (std::size_t h = 0; h < ClientBudget::kProcessBytes / ClientBudget::kHandleBytes; ++h)
        ASSERT_TRUE(budget.take(handles.emplace_back(first), ClientBudget::kHandleBytes));
    EXPECT_TRUE(budget.take(handles.emplace_back(second), ClientBudget::kReserveBytes));
    EXPECT_EQ(budget.reservesTaken(), 1u) << "only the living process takes a reserve";
    for (auto& handle : handles) budget.close(handle);

    // Waiting to be reaped, or gone: not alive.
    proc.set(kPid, 'Z', 1234);
    EXPECT_FALSE(peerProcessAlive(second, proc.root()));
    proc.remove(kPid);
    EXPECT_FALSE(peerProcessAlive(second, proc.root()));
}

// Connections to a listening socket of the test's own, each from the process that connects it.
class Listener {
public:
    Listener() {
        address_.sun_family = AF_UNIX;
        const std::string name = "hvpeer-" + std::to_string(::getpid());
        std::memcpy(address_.sun_path + 1, name.data(), name.size());  // an abstract name
        length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address_), length_), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
    }
    ~Listener() { ::close(fd_); }
    int connect() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), length_) == 0 ? fd : -1;
    }
    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    sockaddr_un address_{};
    socklen_t length_ = 0;
    int fd_ = -1;
};

TEST(PeerProcess, ProcessesTheHostCannotNameByAnIdAreEachAClientOfTheirOwn) {
    // Peer credentials say 0 for a process in a pid namespace the host cannot see: the key comes
    // from what the kernel says of the socket's peer instead.
    Listener listener;
    const int ownFirst = listener.connect();
    const int ownFirstPeer = listener.accept();
    const int ownSecond = listener.connect();
    const int ownSecondPeer = listener.accept();
    OwnProcessConnection other(listener);
    const int otherPeer = listener.accept();
    const PeerProcess own = peerProcessKey(ownFirstPeer, 0);
    EXPECT_FALSE(isVisibleProcess(own));
    EXPECT_FALSE(peerProcessAlive(own)) << "its life cannot be checked: it takes no reserve";
    EXPECT_NE(peerProcessKey(otherPeer, 0), own) << "another process";
    EXPECT_NE(peerProcessKey(ownFirstPeer, ::getpid()), own) << "a process named by its id";
    // Where the kernel tells which process it is, one process's connections are one client.
    int process = -1;
    socklen_t size = sizeof process;
    if (::getsockopt(ownSecondPeer, SOL_SOCKET, 77 /* SO_PEERPIDFD */, &process, &size) == 0) {
        ::close(process);
        EXPECT_EQ(peerProcessKey(ownSecondPeer, 0), own);
    }
    for (int fd : {ownFirst, ownFirstPeer, ownSecond, ownSecondPeer, otherPeer}) ::close(fd);
}

}  // namespace
}  // namespace hv::wdfhost::test
