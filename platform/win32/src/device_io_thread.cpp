// The process's device I/O thread: reads every device connection and the run folder's changes.
#include "device_io_internal.h"

#include <win32/internal/device_io.h>
#include <win32/internal/hv_root.h>

#include <dirent.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>

namespace hv::win32 {

namespace {

bool isEntryName(const std::string& name) {
    std::string suffix = wire::kEntrySuffix;
    return name.rfind("if-", 0) == 0 && name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::map<std::string, std::pair<GUID, std::u16string>> scanFolder(const std::string& folder) {
    std::map<std::string, std::pair<GUID, std::u16string>> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return entries;
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        PublishedInterface entry;
        if (isEntryName(name) && readInterfaceEntry(folder + "/" + name, &entry))
            entries[name] = {entry.classGuid, entry.path};
    }
    ::closedir(dir);
    return entries;
}

}  // namespace

DeviceIoThread& DeviceIoThread::instance() {
    static DeviceIoThread* thread = new DeviceIoThread;  // lives as long as the process
    return *thread;
}

DeviceIoThread::DeviceIoThread() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    std::thread([this] { run(); }).detach();
}

void DeviceIoThread::add(std::shared_ptr<DeviceHandle> handle) {
    int fd = handle->fd();
    {
        std::lock_guard guard(lock_);
        handles_[fd] = std::move(handle);
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void DeviceIoThread::watch(int fd, bool reading) {
    epoll_event event{};
    event.events = EPOLLONESHOT | (reading ? std::uint32_t(EPOLLIN | EPOLLRDHUP) : 0u);
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void DeviceIoThread::drop(const std::shared_ptr<DeviceHandle>& handle) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, handle->fd(), nullptr);
    {
        std::lock_guard guard(lock_);
        auto it = handles_.find(handle->fd());
        if (it != handles_.end() && it->second == handle) handles_.erase(it);
    }
    handle->connectionLost();
}

void DeviceIoThread::run() {
    pthread_setname_np(pthread_self(), "hv-device-io");
    threadId_ = std::this_thread::get_id();
    epoll_event events[32];
    for (;;) {
        int n = ::epoll_wait(epoll_, events, 32, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == wake_) {
                std::uint64_t value;
                (void)!::read(wake_, &value, sizeof value);
                continue;
            }
            if (fd == inotify_) {
                onFolderEvents();
                continue;
            }
            std::shared_ptr<DeviceHandle> handle;
            {
                std::lock_guard guard(lock_);
                auto it = handles_.find(fd);
                if (it == handles_.end()) continue;
                handle = it->second;
            }
            if (!handle->readOnIoThread()) drop(handle);
        }
    }
}

// ---- Broadcasts ------------------------------------------------------------------------------------------

void DeviceIoThread::watchRunFolderLocked() {
    std::string folder = hvSubdir("run");
    if (folder == watchedFolder_ && watch_ >= 0) return;
    if (inotify_ < 0) {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) return;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = inotify_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, inotify_, &event);
    }
    if (watch_ >= 0) ::inotify_rm_watch(inotify_, watch_);
    watch_ = ::inotify_add_watch(inotify_, folder.c_str(),
                                 IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM);
    watchedFolder_ = folder;
    known_ = scanFolder(folder);
}

void DeviceIoThread::onFolderEvents() {
    std::vector<DeviceInterfaceBroadcast> messages;
    {
        std::lock_guard guard(lock_);
        alignas(inotify_event) char buffer[16 * 1024];
        bool rescan = false;
        for (;;) {
            ssize_t n = ::read(inotify_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) rescan = true;
                if (event->wd != watch_ || !event->len) continue;
                std::string name = event->name;
                if (!isEntryName(name)) continue;
                if (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)) {
                    PublishedInterface entry;
                    if (known_.count(name) || !readInterfaceEntry(watchedFolder_ + "/" + name, &entry))
                        continue;
                    known_[name] = {entry.classGuid, entry.path};
                    messages.push_back({true, entry.classGuid, entry.path});
                } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    auto it = known_.find(name);
                    if (it == known_.end()) continue;
                    messages.push_back({false, it->second.first, it->second.second});
                    known_.erase(it);
                }
            }
        }
        if (rescan) {
            // Events were lost: what changed is found by comparing with the folder.
            auto now = scanFolder(watchedFolder_);
            for (auto& [name, entry] : known_)
                if (!now.count(name)) messages.push_back({false, entry.first, entry.second});
            for (auto& [name, entry] : now)
                if (!known_.count(name)) messages.push_back({true, entry.first, entry.second});
            known_ = std::move(now);
        }
    }
    for (const auto& message : messages) broadcast(message);
}

void DeviceIoThread::broadcast(const DeviceInterfaceBroadcast& message) {
    std::unique_lock guard(subscriberLock_);
    dispatching_ = true;
    std::vector<std::uint64_t> ids;
    for (auto& [id, callback] : subscribers_) ids.push_back(id);
    for (std::uint64_t id : ids) {
        auto it = subscribers_.find(id);
        if (it == subscribers_.end()) continue;  // unsubscribed by an earlier callback
        DeviceBroadcastCallback callback = it->second;
        guard.unlock();
        callback(message);
        guard.lock();
    }
    dispatching_ = false;
    dispatchDone_.notify_all();
}

std::uint64_t DeviceIoThread::subscribe(DeviceBroadcastCallback callback) {
    {
        std::lock_guard guard(lock_);
        watchRunFolderLocked();
    }
    std::lock_guard guard(subscriberLock_);
    std::uint64_t id = ++nextSubscriber_;
    subscribers_[id] = std::move(callback);
    return id;
}

void DeviceIoThread::unsubscribe(std::uint64_t id) {
    std::unique_lock guard(subscriberLock_);
    subscribers_.erase(id);
    if (!onThisThread()) dispatchDone_.wait(guard, [&] { return !dispatching_; });
}

std::uint64_t subscribeDeviceBroadcasts(DeviceBroadcastCallback callback) {
    return DeviceIoThread::instance().subscribe(std::move(callback));
}

void unsubscribeDeviceBroadcasts(std::uint64_t id) {
    DeviceIoThread::instance().unsubscribe(id);
}

}  // namespace hv::win32
