#include "window_index_socket.h"

#include <win32/internal/hv_root.h>
#include <win32/internal/window_index.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace hv::win32 {

std::string windowIndexFolder() {
    std::string folder = hvSubdir("run") + "/windows";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

}  // namespace hv::win32

namespace hv::win32::user::indexsocket {

bool addressFor(const std::string& folder, const std::string& name, sockaddr_un* address, socklen_t* length) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof address->sun_path) {
        static std::mutex lock;
        static auto* folders = new std::map<std::string, int>;
        std::lock_guard guard(lock);
        auto it = folders->find(folder);
        if (it == folders->end()) {
            int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return false;
            it = folders->emplace(folder, fd).first;
        }
        path = "/proc/self/fd/" + std::to_string(it->second) + "/" + name;
        if (path.size() >= sizeof address->sun_path) return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

std::string socketName(std::uint32_t processId) {
    return std::to_string(processId) + ".sock";
}

std::uint64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

bool writeAll(int fd, const void* data, size_t size, std::uint64_t deadlineMs) {
    auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        std::uint64_t now = nowMs();
        if (now >= deadlineMs) return false;
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(deadlineMs - now));
    }
    return true;
}

}  // namespace hv::win32::user::indexsocket
