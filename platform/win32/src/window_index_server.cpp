// The window server of this process: a Unix socket in the index folder, named by the process id,
// through which other processes list this process's top-level and message-only windows and
// send, post, show and activate. It answers questions about windows itself; anything that runs
// window code is handed to the window's own thread as a sent message, and the answer goes back
// when that thread has handled it, so the server never waits for a window procedure.
#include "window_index.h"
#include "window_index_protocol.h"
#include "window_index_socket.h"
#include "window_state.h"

#include <win32/internal/window_index.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::win32::user {
namespace {

constexpr std::uint64_t kRequestTimeoutMs = 5000;  // a client that does not finish its request is dropped
constexpr std::uint64_t kReplyTimeoutMs = 1000;
// Appended to the socket's name until it listens; clients look only for names ending in ".sock".
constexpr const char* kBindingSuffix = ".new";

struct Connection {
    int fd;
    std::vector<unsigned char> data;
    std::uint64_t deadline;
};

struct Server {
    std::mutex lock;  // guards the fields below; never held with the window lock
    bool running = false;
    bool stopping = false;
    int wakeFd = -1;
    int listenFd = -1;
    std::string folder;
    std::thread thread;
};

Server& server() {
    static auto* s = new Server;
    return *s;
}

// Owns a client socket until the reply is written.
struct ReplyChannel {
    int fd;
    explicit ReplyChannel(int f) : fd(f) {}
    ~ReplyChannel() { ::close(fd); }
    void send(wire::Status status, std::int64_t result,
              const std::vector<unsigned char>& payload = {}) const {
        wire::Reply reply{wire::kMagic, status, result, static_cast<std::uint32_t>(payload.size()), 0};
        std::uint64_t deadline = indexsocket::nowMs() + kReplyTimeoutMs;
        if (indexsocket::writeAll(fd, &reply, sizeof reply, deadline) && !payload.empty()) {
            indexsocket::writeAll(fd, payload.data(), payload.size(), deadline);
        }
    }
};

void appendRecordLocked(const Window& window, std::vector<unsigned char>* out) {
    wire::WindowRecord record{};
    record.hwnd = reinterpret_cast<std::uint64_t>(window.hwnd);
    record.owner = reinterpret_cast<std::uint64_t>(window.owner);
    record.threadId = window.tid;
    record.style = window.style & ~static_cast<DWORD>(WS_VISIBLE);
    if (isVisibleLocked(window)) record.style |= WS_VISIBLE;
    record.exStyle = window.exStyle;
    record.flags = window.messageOnly ? 1 : 0;
    RECT r = windowRectOnScreenLocked(window);
    record.rect[0] = r.left;
    record.rect[1] = r.top;
    record.rect[2] = r.right;
    record.rect[3] = r.bottom;
    record.zStamp = window.zStamp;
    const std::u16string& cls = window.cls->name;
    size_t textUnits = std::min<size_t>(window.text.size(), wire::kMaxTextUnits);
    record.classLength = static_cast<std::uint16_t>(std::min<size_t>(cls.size(), wire::kMaxTextUnits));
    record.textLength = static_cast<std::uint16_t>(textUnits);
    auto put = [out](const void* p, size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        out->insert(out->end(), b, b + n);
    };
    put(&record, sizeof record);
    put(cls.data(), record.classLength * sizeof(char16_t));
    put(window.text.data(), textUnits * sizeof(char16_t));
}

// Hands a sent message or call to the window's thread; the reply goes out when it is done.
void forwardToWindowThread(const std::shared_ptr<ReplyChannel>& channel,
                           const std::shared_ptr<Window>& window, const std::shared_ptr<SentMessage>& sent) {
    sent->fromOtherProcess = true;
    sent->onDone = [channel](LRESULT result, bool delivered) {
        channel->send(delivered ? wire::Status::Ok : wire::Status::NoWindow, result);
    };
    if (!deliverToQueue(window->queue, sent, INFINITE)) channel->send(wire::Status::NoWindow, 0);
}

void handleRequest(int fd, const wire::Request& request, std::vector<unsigned char> payload) {
    auto channel = std::make_shared<ReplyChannel>(fd);
    const HWND hwnd = reinterpret_cast<HWND>(request.hwnd);
    switch (request.kind) {
        case wire::Kind::List: {
            std::vector<unsigned char> out;
            {
                Guard guard(stateLock());
                auto& list = (request.flags & 1) ? messageOnlyWindowsLocked() : topLevelWindowsLocked();
                for (auto& w : list) {
                    if (w->isAlive() && out.size() < wire::kMaxPayload / 2) appendRecordLocked(*w, &out);
                }
            }
            channel->send(wire::Status::Ok, 0, out);
            return;
        }
        case wire::Kind::Query: {
            std::vector<unsigned char> out;
            {
                Guard guard(stateLock());
                if (auto w = findWindowLocked(hwnd)) appendRecordLocked(*w, &out);
            }
            channel->send(out.empty() ? wire::Status::NoWindow : wire::Status::Ok, 0, out);
            return;
        }
        case wire::Kind::ForegroundLost:
            // Queued before the answer, so the window's thread hears of it before the sender goes on.
            if (isLocalHwnd(hwnd)) loseForegroundFromOtherProcess(hwnd);
            channel->send(wire::Status::Ok, 0);
            return;
        default:
            break;
    }

    std::shared_ptr<Window> window;
    {
        Guard guard(stateLock());
        window = findWindowLocked(hwnd);
    }
    if (!window) {
        channel->send(wire::Status::NoWindow, 0);
        return;
    }
    const UINT message = request.message;
    // The kind is set below from the request's.
    auto sent = makeSentMessage(SentMessage::Kind::Send, hwnd, message, static_cast<WPARAM>(request.wParam),
                                static_cast<LPARAM>(request.lParam));
    switch (request.kind) {
        case wire::Kind::Send:
        case wire::Kind::Notify:
        case wire::Kind::Post: {
            const bool copyData = message == WM_COPYDATA && request.kind == wire::Kind::Send;
            if ((remote::carriesPointer(message) && !copyData) || (message == WM_COPYDATA && !copyData)) {
                channel->send(wire::Status::Refused, 0);
                return;
            }
            if (!copyData && !payload.empty()) {
                channel->send(wire::Status::Refused, 0);
                return;
            }
            if (copyData) {
                // The receiver gets its own copy of the data, freed when its procedure returns.
                struct CopyData {
                    COPYDATASTRUCT cds{};
                    std::vector<unsigned char> bytes;
                };
                auto copy = std::make_shared<CopyData>();
                copy->bytes = std::move(payload);
                copy->cds.dwData = static_cast<ULONG_PTR>(request.dataTag);
                copy->cds.cbData = static_cast<DWORD>(copy->bytes.size());
                copy->cds.lpData = copy->bytes.empty() ? nullptr : copy->bytes.data();
                sent->lParam = reinterpret_cast<LPARAM>(&copy->cds);
                sent->payload = copy;
            }
            if (request.kind == wire::Kind::Post) {
                MSG posted = makePostedMessage(hwnd, message, sent->wParam, sent->lParam);
                bool ok;
                {
                    Guard guard(stateLock());
                    ok = postLocked(window->queue, posted);
                }
                channel->send(ok ? wire::Status::Ok : wire::Status::Failed, 0);
                return;
            }
            if (request.kind == wire::Kind::Notify) {
                sent->kind = SentMessage::Kind::Notify;
                bool ok = deliverToQueue(window->queue, sent, INFINITE);
                channel->send(ok ? wire::Status::Ok : wire::Status::NoWindow, 0);
                return;
            }
            sent->kind = SentMessage::Kind::Send;
            forwardToWindowThread(channel, window, sent);
            return;
        }
        case wire::Kind::Show: {
            const int command = static_cast<int>(message);
            sent->kind = SentMessage::Kind::Call;
            sent->call = [hwnd, command] { return static_cast<LRESULT>(showWindowOnOwner(hwnd, command)); };
            forwardToWindowThread(channel, window, sent);
            return;
        }
        case wire::Kind::Foreground: {
            sent->kind = SentMessage::Kind::Call;
            sent->call = [hwnd] {
                HWND top = GetAncestor(hwnd, GA_ROOT);
                activateOnOwner(top ? top : hwnd, false);
                return LRESULT{TRUE};
            };
            forwardToWindowThread(channel, window, sent);
            return;
        }
        default:
            channel->send(wire::Status::Refused, 0);
            return;
    }
}

bool peerIsSameUser(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
}

// Reads what has arrived; answers once the request is complete. False when the connection is
// finished with (answered or dropped).
bool serviceConnection(Connection& connection) {
    unsigned char buffer[65536];
    bool ended = false;  // the client finished sending (or failed)
    for (;;) {
        ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            connection.data.insert(connection.data.end(), buffer, buffer + n);
            if (connection.data.size() > sizeof(wire::Request) + wire::kMaxPayload) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended = true;
        break;
    }
    auto drop = [&] {
        ::close(connection.fd);
        return false;
    };
    if (connection.data.size() < sizeof(wire::Request)) return ended ? drop() : true;
    wire::Request request;
    std::memcpy(&request, connection.data.data(), sizeof request);
    if (request.magic != wire::kMagic || request.version != wire::kVersion ||
        request.payloadSize > wire::kMaxPayload ||
        connection.data.size() > sizeof request + request.payloadSize) {
        return drop();
    }
    if (connection.data.size() < sizeof request + request.payloadSize) return ended ? drop() : true;
    std::vector<unsigned char> payload(connection.data.begin() + sizeof request, connection.data.end());
    connection.data.clear();
    handleRequest(connection.fd, request, std::move(payload));
    return false;
}

void serve() {
    Server& s = server();
    std::list<Connection> connections;
    for (;;) {
        int listenFd;
        int wakeFd;
        {
            std::lock_guard guard(s.lock);
            if (s.stopping) break;
            listenFd = s.listenFd;
            wakeFd = s.wakeFd;
        }
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        for (auto& c : connections) fds.push_back(pollfd{c.fd, POLLIN, 0});
        int n = ::poll(fds.data(), fds.size(), 1000);
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value;
            ssize_t ignored = ::read(wakeFd, &value, sizeof value);
            (void)ignored;
            continue;  // the listening socket may have changed
        }
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (peerIsSameUser(fd)) {
                    connections.push_back(Connection{fd, {}, indexsocket::nowMs() + kRequestTimeoutMs});
                } else {
                    ::close(fd);
                }
            }
        }
        size_t index = 2;
        const std::uint64_t now = indexsocket::nowMs();
        for (auto it = connections.begin(); it != connections.end(); ++index) {
            bool readable = index < fds.size() && (fds[index].revents & (POLLIN | POLLHUP | POLLERR));
            bool keep = true;
            if (readable) keep = serviceConnection(*it);
            if (keep && now > it->deadline) {
                ::close(it->fd);
                keep = false;
            }
            it = keep ? std::next(it) : connections.erase(it);
        }
    }
    for (auto& c : connections) ::close(c.fd);
}

void stopServer() {
    Server& s = server();
    {
        std::lock_guard guard(s.lock);
        if (!s.running) return;
        s.stopping = true;
        std::uint64_t one = 1;
        ssize_t ignored = ::write(s.wakeFd, &one, sizeof one);
        (void)ignored;
    }
    if (s.thread.joinable()) s.thread.join();
    std::lock_guard guard(s.lock);
    if (s.listenFd >= 0) {
        ::close(s.listenFd);
        s.listenFd = -1;
        ::unlink((s.folder + "/" + indexsocket::socketName(currentProcessId())).c_str());
    }
    s.running = false;
}

// The socket is bound under a name of its own and renamed into place once it listens: a client
// that connected between bind and listen would be refused, take this live process for a dead one
// and remove its socket, leaving its windows unseen by every other process.
int bindServerSocket(const std::string& folder) {
    const std::string name = indexsocket::socketName(currentProcessId());
    const std::string binding = name + kBindingSuffix;
    const std::string bindingPath = folder + "/" + binding;
    sockaddr_un address;
    socklen_t length;
    if (!indexsocket::addressFor(folder, binding, &address, &length)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A socket under our process id can only be left over from a dead process; the rename below
    // replaces one under the final name.
    ::unlink(bindingPath.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        ::unlink(bindingPath.c_str());
        return -1;
    }
    ::chmod(bindingPath.c_str(), 0600);
    if (::rename(bindingPath.c_str(), (folder + "/" + name).c_str()) != 0) {
        ::close(fd);
        ::unlink(bindingPath.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

void ensureWindowServer() {
    const std::string folder = windowIndexFolder();
    Server& s = server();
    std::lock_guard guard(s.lock);
    if (s.running && s.folder == folder && s.listenFd >= 0) return;
    if (s.stopping) return;
    int fd = bindServerSocket(folder);
    if (fd < 0) return;  // other processes will not see our windows; this process still works
    if (s.listenFd >= 0) {
        ::close(s.listenFd);
        ::unlink((s.folder + "/" + indexsocket::socketName(currentProcessId())).c_str());
    }
    s.listenFd = fd;
    s.folder = folder;
    if (!s.running) {
        s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        s.running = true;
        s.thread = std::thread(serve);
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(stopServer);
        }
    } else {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(s.wakeFd, &one, sizeof one);
        (void)ignored;
    }
}

}  // namespace hv::win32::user
