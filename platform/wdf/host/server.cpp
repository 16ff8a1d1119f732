// The host's socket thread: accepts on the published interfaces and the control socket, reads
// every connection, flushes replies that did not fit, and closes connections that are done.
#include "host_internal.h"

#include <cerrno>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hv::wdfhost {

void handleControlConnection(Host::Impl& host, int fd);  // control.cpp

Server::Server(Host::Impl& host) : host_(host) {}

Server::~Server() { stop(); }

bool Server::start(std::string* error) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
        if (error) *error = "cannot create the server's descriptors";
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    {
        std::lock_guard guard(lock_);
        watched_[wake_] = Watched(Kind::Wake);
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void Server::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake();
    thread_.join();
    std::map<int, Watched> left;
    {
        std::lock_guard guard(lock_);
        left.swap(watched_);
    }
    for (auto& [fd, watched] : left) {
        if (watched.kind == Kind::Connection)
            watched.connection->closeDescriptor();
        else
            ::close(fd);
    }
    ::close(epoll_);
    epoll_ = wake_ = -1;
}

void Server::wake() {
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

void Server::addListener(int fd, int deviceNumber, wdf::FxDevice* device) {
    {
        std::lock_guard guard(lock_);
        watched_[fd] = Watched(Kind::Listener, deviceNumber, device);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void Server::removeListener(int fd) {
    {
        std::lock_guard guard(lock_);
        auto it = watched_.find(fd);
        if (it == watched_.end()) return;
        it->second.closing = true;
    }
    wake();
}

void Server::addControl(int fd) {
    {
        std::lock_guard guard(lock_);
        watched_[fd] = Watched(Kind::Control);
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void Server::watchWritable(int fd, bool watch) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (watch ? std::uint32_t(EPOLLOUT) : 0u);
    event.data.fd = fd;
    std::lock_guard guard(lock_);
    auto it = watched_.find(fd);
    if (it == watched_.end() || it->second.closing) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void Server::stopReading(int fd) {
    // An ended connection stays readable (end of file) for ever; it is no longer watched.
    std::lock_guard guard(lock_);
    if (watched_.count(fd)) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void Server::finish(Connection* connection) {
    {
        std::lock_guard guard(lock_);
        auto it = watched_.find(connection->fd());
        if (it == watched_.end() || it->second.connection.get() != connection) return;
        it->second.closing = true;
    }
    wake();
}

std::vector<std::shared_ptr<Connection>> Server::connectionsOf(int deviceNumber) {
    std::vector<std::shared_ptr<Connection>> out;
    std::lock_guard guard(lock_);
    for (auto& [fd, watched] : watched_)
        if (watched.kind == Kind::Connection && watched.deviceNumber == deviceNumber) out.push_back(watched.connection);
    return out;
}

std::size_t Server::connectionCount() {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (auto& [fd, watched] : watched_) count += watched.kind == Kind::Connection;
    return count;
}

void Server::accept(int listenFd, int deviceNumber, wdf::FxDevice* device) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Only processes of the same user reach the sockets (the folder is the user's alone);
        // check the peer anyway.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>(host_, fd, deviceNumber, device);
        {
            std::lock_guard guard(lock_);
            watched_[fd] = Watched(Kind::Connection, deviceNumber, device, connection);
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
}

void Server::acceptControl(int listenFd) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        Host::Impl* host = &host_;
        wdf::queueIoWork([host, fd] { handleControlConnection(*host, fd); });
    }
}

void Server::reap() {
    std::vector<std::pair<int, Watched>> done;
    {
        std::lock_guard guard(lock_);
        for (auto it = watched_.begin(); it != watched_.end();) {
            if (it->second.closing) {
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
                done.emplace_back(it->first, std::move(it->second));
                it = watched_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [fd, watched] : done) {
        if (watched.kind == Kind::Connection) {
            watched.connection->onWritable();  // what still fits goes out before the close
            watched.connection->closeDescriptor();
        } else {
            ::close(fd);
        }
    }
}

void Server::run() {
    pthread_setname_np(pthread_self(), "hvhost-server");
    epoll_event events[64];
    while (!stopping_) {
        int n = ::epoll_wait(epoll_, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            Watched watched;
            {
                std::lock_guard guard(lock_);
                auto it = watched_.find(fd);
                if (it == watched_.end() || it->second.closing) continue;
                watched = it->second;
            }
            switch (watched.kind) {
                case Kind::Wake: {
                    std::uint64_t value;
                    (void)!::read(wake_, &value, sizeof value);
                    break;
                }
                case Kind::Listener: accept(fd, watched.deviceNumber, watched.device); break;
                case Kind::Control: acceptControl(fd); break;
                case Kind::Connection:
                    if (events[i].events & EPOLLOUT) watched.connection->onWritable();
                    if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) watched.connection->onReadable();
                    break;
            }
        }
        reap();
    }
}

}  // namespace hv::wdfhost
