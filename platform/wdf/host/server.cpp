// The host's socket threads: they accept on the published interfaces and the control socket,
// read the connections, flush replies that did not fit, and close connections that are done.
//
// Several threads wait on one epoll set. A connection's event is one-shot: the thread that takes
// it reads what arrived, re-arms it, and then runs the request it read itself, so a request
// reaches the driver without changing threads. One thread always stays waiting (a new one is
// started when the last goes into the driver), so answers to the kernel's questions, other
// clients' requests and their closes are read however many requests wait on the device; the
// threads in the driver are bounded by the dispatch slots, so the threads are too. Threads started
// for a burst leave once they have waited a while with others waiting too, so the count comes back
// down when the clients calm down.
#include "host_internal.h"

#include <wdf/internal/thread_start.h>

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace hv::wdfhost {

void handleControlConnection(Host::Impl& host, int fd);  // control.cpp

namespace {
constexpr int kInitialThreads = 2;
// How long a thread beyond the initial ones waits for work before it leaves.
constexpr int kSpareThreadIdleMs = 2000;
// How long the listening sockets go unwatched after an accept found no descriptor, unless a
// connection closes before.
constexpr long kAcceptRetryNs = 100'000'000;

bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The next connection waiting on a listening socket from a process of this user, or -1, and that
// process's id when asked. Only such processes reach the sockets (their folder is the user's alone);
// the peer is checked anyway and any other connection closed.
int acceptFromSameUser(int listenFd, int flags, pid_t* process = nullptr) {
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, flags);
        if (fd < 0) return -1;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid()) {
            if (process) *process = peer.pid;
            return fd;
        }
        ::close(fd);
    }
}
}  // namespace

Server::Server(Host::Impl& host, std::size_t descriptorLimit) : host_(host), shares_(descriptorLimit) {}

Server::~Server() {
    stop();
    // A server whose start failed had no thread to stop: its own descriptors go here.
    for (int fd : {epoll_, wake_, acceptRetry_})
        if (fd >= 0) ::close(fd);
}

bool Server::start(std::string* error) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptRetry_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0 || acceptRetry_ < 0) {
        if (error) *error = "cannot create the server's descriptors";
        return false;
    }
    std::lock_guard guard(lock_);
    watched_[wake_] = Watched(Kind::Wake);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    watched_[acceptRetry_] = Watched(Kind::AcceptRetry);
    event.events = EPOLLIN;
    event.data.fd = acceptRetry_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, acceptRetry_, &event);
    host_.log("descriptors: %zu connections, %zu for one process", shares_.connections(),
              shares_.perProcess());
    for (int i = 0; i < kInitialThreads; ++i)
        if (!addThreadLocked() && i == 0) {
            if (error) *error = "cannot start the server's thread";
            return false;
        }
    return true;
}

bool Server::addThreadLocked() {
    try {
        threads_.push_back(wdf::startThread([this] { run(); }));
    } catch (const std::system_error&) {
        return false;
    }
    // The thread counts as waiting from now (it cannot look before the lock is let go): on a busy
    // machine it may take a while to run, and every event meanwhile would start another.
    ++idleThreads_;
    return true;
}

std::vector<std::thread> Server::takeLeftThreadsLocked() {
    std::vector<std::thread> left;
    for (auto it = threads_.begin(); it != threads_.end() && !leftThreads_.empty();) {
        if (leftThreads_.erase(it->get_id())) {
            left.push_back(std::move(*it));
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    return left;
}

void Server::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        if (threads_.empty()) return;
        stopping_ = true;
    }
    wake();
    // Threads may still start others while they leave; join until none is left.
    for (;;) {
        {
            std::lock_guard guard(lock_);
            threads.swap(threads_);
        }
        if (threads.empty()) break;
        for (auto& thread : threads) thread.join();
        threads.clear();
    }
    {
        std::lock_guard guard(lock_);
        leftThreads_.clear();
    }
    std::map<int, Watched> left;
    {
        std::lock_guard guard(lock_);
        left.swap(watched_);
    }
    for (auto& [fd, watched] : left) {
        if (watched.kind == Kind::Connection) {
            watched.connection->closeDescriptor();
            shares_.release(watched.process, watched.admission);
        } else {
            ::close(fd);
        }
    }
    ::close(epoll_);
    epoll_ = wake_ = acceptRetry_ = -1;
}

void Server::wake() {
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

void Server::rearmLocked(int fd, const Watched& watched) {
    if (watched.readingStopped) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT | (watched.writable ? std::uint32_t(EPOLLOUT) : 0u);
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void Server::addListener(int fd, int deviceNumber, wdf::FxDevice* device) {
    std::lock_guard guard(lock_);
    watched_[fd] = Watched(Kind::Listener, deviceNumber, device);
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
    std::lock_guard guard(lock_);
    watched_[fd] = Watched(Kind::Control);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void Server::watchWritable(int fd, bool watch) {
    std::lock_guard guard(lock_);
    auto it = watched_.find(fd);
    if (it == watched_.end() || it->second.closing) return;
    it->second.writable = watch;
    if (!it->second.busy) rearmLocked(fd, it->second);
}

bool Server::keepReading() {
    std::lock_guard guard(lock_);
    return idleThreads_ > 0 || stopping_ || addThreadLocked();
}

void Server::stopReading(int fd) {
    // An ended connection stays readable (end of file) for ever; it is no longer watched.
    std::lock_guard guard(lock_);
    auto it = watched_.find(fd);
    if (it == watched_.end()) return;
    it->second.readingStopped = true;
    if (!it->second.busy) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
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
        if (watched.kind == Kind::Connection && watched.deviceNumber == deviceNumber)
            out.push_back(watched.connection);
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
        pid_t process = 0;
        const int fd = acceptFromSameUser(listenFd, SOCK_CLOEXEC | SOCK_NONBLOCK, &process);
        if (fd < 0) {
            if (outOfDescriptors(errno)) pauseAccepting();
            return;
        }
        const PeerProcess peer = peerProcessKey(fd, process);
        const auto admission = shares_.admit(peer);
        if (admission == DescriptorShares::Admission::Close) {
            host_.log("device %d: process %d holds its share of descriptors and more refusals: closed",
                      deviceNumber, process);
            ::close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>(host_, fd, peer, deviceNumber, device);
        if (admission == DescriptorShares::Admission::Refuse) connection->refuseOpen();
        std::lock_guard guard(lock_);
        Watched& watched = watched_[fd] = Watched(Kind::Connection, deviceNumber, device, connection);
        watched.process = peer;
        watched.admission = admission;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
}

void Server::acceptControl(int listenFd) {
    for (;;) {
        const int fd = acceptFromSameUser(listenFd, SOCK_CLOEXEC);
        if (fd < 0) {
            if (outOfDescriptors(errno)) pauseAccepting();
            return;
        }
        Host::Impl* host = &host_;
        wdf::queueIoWork([host, fd] { handleControlConnection(*host, fd); });
    }
}

void Server::pauseAccepting() {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    for (auto& [fd, watched] : watched_)
        if ((watched.kind == Kind::Listener || watched.kind == Kind::Control) && !watched.paused) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            watched.paused = true;
        }
    if (acceptPaused_) return;
    acceptPaused_ = true;
    host_.log("no descriptor to accept with: the sockets wait");
    itimerspec retry{};
    retry.it_value.tv_nsec = kAcceptRetryNs;
    ::timerfd_settime(acceptRetry_, 0, &retry, nullptr);
}

void Server::resumeAcceptingLocked() {
    if (!acceptPaused_) return;
    acceptPaused_ = false;
    for (auto& [fd, watched] : watched_)
        if (watched.paused) {
            watched.paused = false;
            if (watched.closing) continue;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        }
}

bool Server::acceptPaused() {
    std::lock_guard guard(lock_);
    return acceptPaused_;
}

void Server::reap() {
    std::vector<std::pair<int, Watched>> done;
    {
        std::lock_guard guard(lock_);
        for (auto it = watched_.begin(); it != watched_.end();) {
            if (it->second.closing && !it->second.busy) {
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
            shares_.release(watched.process, watched.admission);
        } else {
            ::close(fd);
        }
    }
    if (done.empty()) return;
    // A descriptor came back: what waits to be accepted may be now.
    std::lock_guard guard(lock_);
    resumeAcceptingLocked();
}

void Server::run() {
    pthread_setname_np(pthread_self(), "hvhost-server");
    for (bool started = true;; started = false) {
        epoll_event event{};
        bool spare;
        std::vector<std::thread> left;
        {
            std::lock_guard guard(lock_);
            if (!started) ++idleThreads_;  // counted by addThreadLocked for its first wait
            spare = static_cast<int>(threads_.size() - leftThreads_.size()) > kInitialThreads;
            if (!leftThreads_.empty()) left = takeLeftThreadsLocked();
        }
        for (auto& thread : left) thread.join();  // each has returned or is about to
        int n = ::epoll_wait(epoll_, &event, 1, spare ? kSpareThreadIdleMs : -1);
        {
            std::lock_guard guard(lock_);
            --idleThreads_;
            // Nothing came for a while and another thread is waiting: this one is not needed.
            if (n == 0 && idleThreads_ > 0 && !stopping_ &&
                static_cast<int>(threads_.size() - leftThreads_.size()) > kInitialThreads) {
                leftThreads_.insert(std::this_thread::get_id());
                return;
            }
        }
        if (n < 0 && errno != EINTR) return;
        if (n <= 0) continue;
        int fd = event.data.fd;
        std::shared_ptr<Connection> connection;
        Kind kind;
        int deviceNumber = 0;
        wdf::FxDevice* device = nullptr;
        {
            std::lock_guard guard(lock_);
            auto it = watched_.find(fd);
            if (it == watched_.end() || (it->second.closing && it->second.kind != Kind::Wake)) continue;
            kind = it->second.kind;
            deviceNumber = it->second.deviceNumber;
            device = it->second.device;
            connection = it->second.connection;
            if (kind == Kind::Connection) it->second.busy = true;
        }
        switch (kind) {
            case Kind::Wake: {
                // The read may swallow the stop's own wake along with an earlier one, so the
                // stop is looked at only after it: a stopping thread signals the wake again.
                std::uint64_t value;
                (void)!::read(wake_, &value, sizeof value);
                const bool leaving = stopping_;
                if (leaving) wake();
                epoll_event again{};
                again.events = EPOLLIN | EPOLLONESHOT;
                again.data.fd = wake_;
                ::epoll_ctl(epoll_, EPOLL_CTL_MOD, wake_, &again);
                if (leaving) return;  // every thread leaves, each passing the wake on
                break;
            }
            case Kind::AcceptRetry: {
                std::uint64_t expirations;
                (void)!::read(acceptRetry_, &expirations, sizeof expirations);
                std::lock_guard guard(lock_);
                resumeAcceptingLocked();
                break;
            }
            case Kind::Listener:
                accept(fd, deviceNumber, device);
                break;
            case Kind::Control:
                acceptControl(fd);
                break;
            case Kind::Connection: {
                if (event.events & EPOLLOUT) connection->onWritable();
                if (event.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) connection->onReadable();
                bool runHere = connection->hasReadyStrands();
                {
                    std::lock_guard guard(lock_);
                    auto it = watched_.find(fd);
                    if (it != watched_.end() && it->second.connection == connection) {
                        it->second.busy = false;
                        if (!it->second.closing) rearmLocked(fd, it->second);
                    }
                }
                if (runHere) connection->runReadyStrands();
                break;
            }
        }
        reap();
    }
}

}  // namespace hv::wdfhost
