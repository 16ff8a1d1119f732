// The window server reads requests from other processes: whatever arrives, malformed, truncated
// or asking for a pointer to be used, it answers with a refusal or drops the connection, touches
// no window, and goes on serving.
#include "window_test_support.h"

#include "../src/window_index_protocol.h"

#include <win32/internal/window_index.h>

#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;
namespace wire = hv::win32::user::wire;

int connectToOwnServer() {
    // The server's socket is named after this process id inside the index folder.
    std::string path = hv::win32::windowIndexFolder() + "/" + std::to_string(getpid()) + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison uses >= because the terminating NUL must also fit; the memcpy copies size() +
    // 1 bytes to include it.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the bytes, half-closes, and reads whatever comes back until the server closes.
std::string exchange(const void* data, size_t size) {
    int fd = connectToOwnServer();
    if (fd < 0) return "<no server>";
    (void)!send(fd, data, size, MSG_NOSIGNAL);
    // Half-closing tells the server that no more bytes will come, so a short request ends in
    // end-of-file rather than a wait.
    shutdown(fd, SHUT_WR);
    std::string reply;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        // Each read waits up to three seconds; a server that neither answers nor closes leaves
        // "<timeout>" in the reply, which fails every comparison.
        if (poll(&pfd, 1, 3000) <= 0) {
            reply += "<timeout>";
            break;
        }
        char buffer[256];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A zero return means the server closed, and a negative one is an error; either ends the
        // loop.
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

wire::Status statusOf(const std::string& reply) {
    // A reply too short to hold a wire::Reply, including an empty one, becomes a status cast from
    // 99 instead of being copied, so memcpy never reads past the end of the string.
    if (reply.size() < sizeof(wire::Reply)) return static_cast<wire::Status>(99);
    wire::Reply r;
    std::memcpy(&r, reply.data(), sizeof r);
    return r.status;
}

TEST_F(WindowTest, TheWindowServerRefusesWhatItCannotTrust) {
    HWND w = makeWindow(WS_POPUP, nullptr, u"Untouched");
    ASSERT_NE(w, nullptr);
    MessageLog::instance().clear();

    // Malformed requests end the connection without an answer.
    EXPECT_EQ(exchange("garbage", 7), "");
    wire::Request bad = wire::makeRequest(wire::Kind::Query, w);
    bad.magic = 0x12345678;
    EXPECT_EQ(exchange(&bad, sizeof bad), "") << "wrong magic";
    wire::Request huge = wire::makeRequest(wire::Kind::Send, w, WM_COPYDATA);
    huge.payloadSize = 0xFFFFFFFF;
    EXPECT_EQ(exchange(&huge, sizeof huge), "") << "a payload above the limit";
    wire::Request truncated = wire::makeRequest(wire::Kind::Send, w, WM_COPYDATA);
    // The header announces 100 payload bytes, but only 10 follow before the half-close.
    truncated.payloadSize = 100;
    std::string partial(reinterpret_cast<const char*>(&truncated), sizeof truncated);
    partial += std::string(10, 'x');
    EXPECT_EQ(exchange(partial.data(), partial.size()), "") << "data that never fully arrives";

    // Pointers into the sender's memory are refused, whatever the kind of request.
    auto setText = wire::makeRequest(wire::Kind::Send, w, WM_SETTEXT, 0, 0x1000);
    EXPECT_EQ(statusOf(exchange(&setText, sizeof setText)), wire::Status::Refused);
    auto postCopy = wire::makeRequest(wire::Kind::Post, w, WM_COPYDATA, 0, 0x1000);
    EXPECT_EQ(statusOf(exchange(&postCopy, sizeof postCopy)), wire::Status::Refused);
    auto withData = wire::makeRequest(wire::Kind::Send, w, WM_USER);
    // A well-formed four-byte payload on WM_USER is refused anyway, because payloads are accepted
    // only with WM_COPYDATA.
    withData.payloadSize = 4;
    std::string extra(reinterpret_cast<const char*>(&withData), sizeof withData);
    extra += "abcd";
    EXPECT_EQ(statusOf(exchange(extra.data(), extra.size())), wire::Status::Refused)
        << "data only with WM_COPYDATA";
    auto unknown = wire::makeRequest(static_cast<wire::Kind>(77), w);
    EXPECT_EQ(statusOf(exchange(&unknown, sizeof unknown)), wire::Status::Refused);
    // A well-formed request to a handle that names no window gets NoWindow rather than Refused.
    auto stranger =
        wire::makeRequest(wire::Kind::Send, reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234)), WM_USER);
    EXPECT_EQ(statusOf(exchange(&stranger, sizeof stranger)), wire::Status::NoWindow);

    // None of the requests above reached the window's procedure or changed its text.
    EXPECT_TRUE(MessageLog::instance().entries().empty()) << "no request reached the window";
    char16_t text[16];
    GetWindowTextW(w, text, 16);
    EXPECT_EQ(std::u16string(text), u"Untouched");

    // And the server still answers a proper question.
    auto query = wire::makeRequest(wire::Kind::Query, w);
    std::string reply = exchange(&query, sizeof query);
    EXPECT_EQ(statusOf(reply), wire::Status::Ok);
    // A proper query returns more than the header plus one WindowRecord.
    EXPECT_GT(reply.size(), sizeof(wire::Reply) + sizeof(wire::WindowRecord));
}

}  // namespace
