// How a device handle reads the end of its connection: a host with no room for it (which says so,
// or has no way to) refuses or ends it as a busy device; a device that went away fails it as one
// that is not connected. The host is a script here, so each way it can end is exact.
#include "temp_root.h"

#include <win32/fileapi.h>
#include <win32/internal/device_wire.h>
#include <win32/internal/hv_root.h>
#include <win32/ioapiset.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace hv::win32::testing {
namespace {

namespace wire = hv::win32::wire;

constexpr char16_t kInterfacePath[] =
    u"\\\\?\\usb#vid_1234&pid_5678#end1#{6b3e2f10-5c4d-4e8a-9f21-3a7b8c9d0e1f}";
constexpr char kClassGuid[] = "{6B3E2F10-5C4D-4E8A-9F21-3A7B8C9D0E1F}";
constexpr std::uint32_t kStatusInsufficientResources = 0xC000009A;
constexpr int kWaitMs = 10000;

// One published interface whose host is the test: it accepts a connection and does what the test
// says with it.
class ScriptedHost {
public:
    explicit ScriptedHost(int backlog) {
        const std::string run = hvSubdir("run");
        ::mkdir(run.c_str(), 0700);
        socketPath_ = run + "/if-1" + wire::kSocketSuffix;
        entryPath_ = run + "/if-1" + wire::kEntrySuffix;
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath_.c_str());
        ok_ = listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listen_, backlog) == 0;
        std::ofstream entry(entryPath_);
        entry << "\\\\?\\usb#vid_1234&pid_5678#end1#{6b3e2f10-5c4d-4e8a-9f21-3a7b8c9d0e1f}\n"
              << kClassGuid << '\n';
        ok_ = ok_ && entry.flush();
    }
    ~ScriptedHost() {
        if (script_.joinable()) script_.join();
        if (connection_ >= 0) ::close(connection_);
        if (listen_ >= 0) ::close(listen_);
        withdraw();
    }
    bool ok() const { return ok_; }

    // Runs the script on the next connection, on a thread of its own.
    void serve(std::function<void(ScriptedHost&)> script) {
        script_ = std::thread([this, script = std::move(script)] {
            connection_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection_ >= 0) script(*this);
        });
    }
    void join() { script_.join(); }

    // The next message of the connection; false at its end.
    bool receive(wire::Header* header) {
        std::vector<std::uint8_t> body;
        for (;;) {
            if (reader_.next(header, &body)) return true;
            pollfd p{connection_, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0) return false;
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            reader_.feed(buffer, static_cast<std::size_t>(n));
        }
    }
    // Reads messages until one of this type.
    bool receiveUntil(wire::Type type) {
        wire::Header header;
        while (receive(&header))
            if (header.type == type) return true;
        return false;
    }
    void send(wire::Type type, std::uint32_t status) {
        auto message = wire::begin(type, 0, 4);
        wire::put32(message, status);
        wire::finish(message);
        ASSERT_EQ(::send(connection_, message.data(), message.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(message.size()));
    }
    void end() {
        ::shutdown(connection_, SHUT_RDWR);
        ::close(connection_);
        connection_ = -1;
    }
    // As the host does when its device goes: the interface is withdrawn before its handles end.
    void withdraw() {
        ::unlink(entryPath_.c_str());
        ::unlink(socketPath_.c_str());
    }
    // A connection that waits on the interface, not taken up by the host.
    int connectWaiting() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath_.c_str());
        return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd
                                                                                         : (::close(fd), -1);
    }

private:
    std::string socketPath_;
    std::string entryPath_;
    int listen_ = -1;
    int connection_ = -1;
    bool ok_ = false;
    std::thread script_;
    wire::Reader reader_;
};

HANDLE openInterface() {
    return CreateFileW(reinterpret_cast<LPCWSTR>(kInterfacePath), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// What the host does with the connection, and the error the process reads.
struct Case {
    const char* what;
    std::function<void(ScriptedHost&)> script;
    DWORD error;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

class DeviceOpenEnd : public ::testing::TestWithParam<Case> {
protected:
    TempRoot root_;
};

class DeviceHandleEnd : public ::testing::TestWithParam<Case> {
protected:
    TempRoot root_;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return "Case" + std::to_string(info.index);
}

TEST_P(DeviceOpenEnd, AnOpenTheHostDoesNotAnswerSaysWhetherTheDeviceIsBusyOrGone) {
    ScriptedHost host(8);
    ASSERT_TRUE(host.ok());
    host.serve(GetParam().script);
    HANDLE handle = openInterface();
    const DWORD error = GetLastError();
    host.join();
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, GetParam().error);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceOpenEnd,
                         ::testing::Values(Case{"refused with the host's reason before the open reached it",
                                                [](ScriptedHost& h) {
                                                    h.send(wire::kEnded, wire::kStatusNoRoom);
                                                    h.end();
                                                },
                                                ERROR_BUSY},
                                           Case{"ended without a word, the interface still published",
                                                [](ScriptedHost& h) {
                                                    h.receiveUntil(wire::kOpen);
                                                    h.end();
                                                },
                                                ERROR_BUSY},
                                           Case{"ended without a word once the interface was withdrawn",
                                                [](ScriptedHost& h) {
                                                    h.receiveUntil(wire::kOpen);
                                                    h.withdraw();
                                                    h.end();
                                                },
                                                ERROR_FILE_NOT_FOUND},
                                           Case{"an end that names no failure, which breaks the protocol",
                                                [](ScriptedHost& h) {
                                                    h.receiveUntil(wire::kOpen);
                                                    h.send(wire::kEnded, 0);
                                                    h.end();
                                                },
                                                ERROR_FILE_NOT_FOUND},
                                           Case{"refused by the driver for want of its own resources",
                                                [](ScriptedHost& h) {
                                                    h.receiveUntil(wire::kOpen);
                                                    h.send(wire::kOpened, kStatusInsufficientResources);
                                                    h.end();
                                                },
                                                ERROR_NO_SYSTEM_RESOURCES}),
                         caseName);

TEST(DeviceOpenBacklog, AnOpenTheHostHasNotTakenUpConnectionsForIsRefusedAsBusy) {
    TempRoot root;
    ScriptedHost host(0);
    ASSERT_TRUE(host.ok());
    // The listener holds one connection it has not accepted; the next finds no room.
    const int waiting = host.connectWaiting();
    ASSERT_GE(waiting, 0);
    HANDLE handle = openInterface();
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    ::close(waiting);
}

TEST_P(DeviceHandleEnd, ARequestOnAHandleTheHostEndedSaysWhetherTheDeviceIsBusyOrGone) {
    ScriptedHost host(8);
    ASSERT_TRUE(host.ok());
    host.serve([&](ScriptedHost& h) {
        if (!h.receiveUntil(wire::kOpen)) return;
        h.send(wire::kOpened, 0);
        // The request is on its way: the host ends the handle under it.
        if (h.receiveUntil(wire::kIoctl)) GetParam().script(h);
    });
    HANDLE handle = openInterface();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    std::uint32_t word = 0;
    DWORD returned = 0;
    EXPECT_FALSE(
        DeviceIoControl(handle, 0x222000, &word, sizeof word, &word, sizeof word, &returned, nullptr));
    EXPECT_EQ(GetLastError(), GetParam().error) << "the request under way";
    host.join();
    EXPECT_FALSE(
        DeviceIoControl(handle, 0x222000, &word, sizeof word, &word, sizeof word, &returned, nullptr));
    EXPECT_EQ(GetLastError(), GetParam().error) << "a request after the end";
    CloseHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceHandleEnd,
                         ::testing::Values(Case{"ended for want of room, the host saying so",
                                                [](ScriptedHost& h) {
                                                    h.send(wire::kEnded, wire::kStatusNoRoom);
                                                    h.end();
                                                },
                                                ERROR_BUSY},
                                           Case{"ended without a word, the interface still published",
                                                [](ScriptedHost& h) { h.end(); }, ERROR_BUSY},
                                           Case{"ended with its device, the interface withdrawn first",
                                                [](ScriptedHost& h) {
                                                    h.withdraw();
                                                    h.end();
                                                },
                                                ERROR_DEVICE_NOT_CONNECTED}),
                         caseName);

}  // namespace
}  // namespace hv::win32::testing
