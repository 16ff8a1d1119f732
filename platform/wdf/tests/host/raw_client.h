// A client that speaks the host's protocol itself, raw, to say what a real client never would:
// bad records, or requests whose replies it never reads.
#pragma once

#include <win32/internal/device_io.h>
#include <win32/internal/device_wire.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace hv::wdfhost::test {

namespace wire = hv::win32::wire;

// One connection to an interface published under $HV_ROOT (the first, unless told).
class RawClient {
public:
    explicit RawClient(std::size_t interfaceIndex = 0) {
        auto interfaces = hv::win32::publishedInterfaces();
        EXPECT_LT(interfaceIndex, interfaces.size());
        if (interfaceIndex >= interfaces.size()) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, interfaces[interfaceIndex].socketPath.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // A connection another process made and passed on (named, so an index is never read as one).
    static std::unique_ptr<RawClient> adopt(int fd) {
        return std::unique_ptr<RawClient>(new RawClient(Adopted{}, fd));
    }
    ~RawClient() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send(const std::vector<std::uint8_t>& bytes, int passFd = -1) {
        wire::sendWithDescriptor(fd_, bytes.data(), bytes.size(), passFd, MSG_NOSIGNAL);
    }
    // The next message from the host, or false after a time-out or the end of the connection.
    bool receive(wire::Header* header, std::vector<std::uint8_t>* body, int timeoutMs = 5000) {
        for (;;) {
            if (reader_.next(header, body)) {
                if (header->type == wire::kEnded && body->size() == 4)
                    endedStatus_ = wire::get32(body->data());
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            std::uint8_t buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            reader_.feed(buffer, static_cast<std::size_t>(n));
        }
    }
    // True when the host ended the connection (within `timeoutMs` of its last message).
    bool endedByHost(int timeoutMs = 5000) {
        wire::Header header;
        std::vector<std::uint8_t> body;
        while (receive(&header, &body, timeoutMs)) {
        }
        char c;
        return ::recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
    }
    // `processId`: the process the open says it comes from.
    bool open(std::uint32_t processId = static_cast<std::uint32_t>(::getpid())) {
        return openStatus(processId) == 0;
    }
    // The status the host answers an open with, or -1 when it does not answer.
    std::int64_t openStatus(std::uint32_t processId = static_cast<std::uint32_t>(::getpid())) {
        auto message = wire::begin(wire::kOpen, 0);
        wire::put32(message, wire::kVersion);
        wire::put32(message, 0);
        wire::put32(message, processId);
        wire::put32(message, 0);
        wire::finish(message);
        send(message);
        wire::Header header;
        std::vector<std::uint8_t> body;
        if (!receive(&header, &body) || header.type != wire::kOpened || body.size() != 4) return -1;
        return wire::get32(body.data());
    }
    // The status of the host's word that it ends the connection, once one came; 0 before.
    std::uint32_t endedStatus() const { return endedStatus_; }
    int fd() const { return fd_; }
    // Lets go of the connection without closing it (its descriptor passed to another process).
    void release() { fd_ = -1; }
    static std::vector<std::uint8_t> ioctl(std::uint64_t id, std::uint32_t code,
                                           std::vector<std::uint8_t> input, std::uint32_t outputLength = 0,
                                           std::uint32_t claimedInput = ~0u) {
        auto message = wire::begin(wire::kIoctl, id);
        wire::put32(message, code);
        wire::put32(message, claimedInput == ~0u ? static_cast<std::uint32_t>(input.size()) : claimedInput);
        wire::put32(message, outputLength);
        wire::put32(message, 1);
        message.insert(message.end(), input.begin(), input.end());
        wire::finish(message);
        return message;
    }

private:
    struct Adopted {};
    RawClient(Adopted, int fd) : fd_(fd) {}

    int fd_ = -1;
    wire::Reader reader_;
    std::uint32_t endedStatus_ = 0;
};

}  // namespace hv::wdfhost::test
