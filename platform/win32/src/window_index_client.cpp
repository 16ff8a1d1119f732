// Reaching the window servers of other processes. A server whose socket refuses connections
// belongs to a dead process: its entry is removed, so dead processes' windows vanish. A server
// that does not answer in time is skipped, and a send to it fails with ERROR_TIMEOUT.
#include "window_index.h"
#include "window_index_protocol.h"
#include "window_index_socket.h"
#include "window_state.h"

#include <win32/internal/last_error.h>
#include <win32/internal/window_index.h>
#include <win32/winerror.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::win32 {
namespace {
std::atomic<DWORD> sendTimeoutMs{5000};
}

void setCrossProcessSendTimeout(DWORD milliseconds) {
    sendTimeoutMs = milliseconds;
}
DWORD crossProcessSendTimeout() {
    return sendTimeoutMs;
}

}  // namespace hv::win32

namespace hv::win32::user::remote {
namespace {

constexpr DWORD kQueryTimeoutMs = 2000;

bool isPointerMessage(UINT msg) {
    switch (msg) {
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETMINMAXINFO:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_NCCALCSIZE:
        case WM_STYLECHANGING:
        case WM_STYLECHANGED:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_DELETEITEM:
        case WM_COMPAREITEM:
        case WM_NOTIFY:
        case WM_HELP:
        case WM_DEVICECHANGE:
        case WM_SETTINGCHANGE:
        case WM_INITDIALOG:
        case WM_GETDLGCODE:
        case WM_MOVING:
        case 0x0214:  // WM_SIZING
        case WM_COPYDATA:
            return true;
        default:
            return false;
    }
}

// Connects to a process's server; a refused connection removes the dead process's entry.
int connectTo(DWORD processId) {
    const std::string folder = windowIndexFolder();
    const std::string name = indexsocket::socketName(processId);
    const std::string path = folder + "/" + name;
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) return -1;
    sockaddr_un address;
    socklen_t length;
    if (!indexsocket::addressFor(folder, name, &address, &length)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
    int error = errno;
    ::close(fd);
    if (error == ECONNREFUSED) {
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino && now.st_dev == before.st_dev) {
            ::unlink(path.c_str());
        }
    }
    return -1;
}

enum class Outcome { Replied, NoServer, TimedOut, Broken };

// One request and its reply. While it waits, the calling thread handles messages sent to it when
// serveSends is set, so a window that sends back to this thread meanwhile does not deadlock it.
Outcome exchange(DWORD processId, const wire::Request& request, const void* payload, DWORD timeoutMs,
                 bool serveSends, wire::Reply* reply, std::vector<unsigned char>* replyPayload) {
    int fd = connectTo(processId);
    if (fd < 0) return Outcome::NoServer;
    const std::uint64_t start = indexsocket::nowMs();
    const std::uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : start + timeoutMs;
    if (!indexsocket::writeAll(fd, &request, sizeof request, deadline) ||
        (request.payloadSize && !indexsocket::writeAll(fd, payload, request.payloadSize, deadline))) {
        ::close(fd);
        return Outcome::Broken;
    }
    std::shared_ptr<ThreadQueue> queue = serveSends ? currentQueue() : nullptr;
    std::vector<unsigned char> data;
    Outcome outcome = Outcome::Broken;
    for (;;) {
        if (data.size() >= sizeof(wire::Reply)) {
            std::memcpy(reply, data.data(), sizeof *reply);
            if (reply->magic != wire::kMagic || reply->payloadSize > wire::kMaxPayload) break;
            if (data.size() >= sizeof *reply + reply->payloadSize) {
                replyPayload->assign(data.begin() + sizeof *reply,
                                     data.begin() + sizeof *reply + reply->payloadSize);
                outcome = Outcome::Replied;
                break;
            }
        }
        std::uint64_t now = indexsocket::nowMs();
        if (now >= deadline) {
            outcome = Outcome::TimedOut;
            break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {queue ? queue->pollFd : -1, POLLIN, 0}};
        int wait = deadline == UINT64_MAX
                       ? -1
                       : static_cast<int>(std::min<std::uint64_t>(deadline - now, 0x7FFFFFFF));
        int n = ::poll(fds, queue ? 2 : 1, wait);
        if (n < 0 && errno != EINTR) break;
        if (queue && (fds[1].revents & POLLIN)) {
            queue->drain();
            processIncomingSends(queue);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            unsigned char buffer[65536];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                data.insert(data.end(), buffer, buffer + got);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK)) {
                break;
            }
        }
    }
    ::close(fd);
    return outcome;
}

// Reads window records, checking every length against what arrived.
std::vector<WindowInfo> parseRecords(DWORD processId, const std::vector<unsigned char>& data) {
    std::vector<WindowInfo> out;
    size_t at = 0;
    while (data.size() - at >= sizeof(wire::WindowRecord)) {
        wire::WindowRecord record;
        std::memcpy(&record, data.data() + at, sizeof record);
        at += sizeof record;
        size_t chars = static_cast<size_t>(record.classLength) + record.textLength;
        if (data.size() - at < chars * sizeof(char16_t)) break;
        std::u16string text(chars, u'\0');
        std::memcpy(text.data(), data.data() + at, chars * sizeof(char16_t));
        at += chars * sizeof(char16_t);
        HWND hwnd = reinterpret_cast<HWND>(record.hwnd);
        if (processOfHwnd(hwnd) != processId) continue;  // a server speaks only for its own windows
        WindowInfo info;
        info.hwnd = hwnd;
        info.owner = reinterpret_cast<HWND>(record.owner);
        info.processId = processId;
        info.threadId = record.threadId;
        info.style = record.style;
        info.exStyle = record.exStyle;
        info.messageOnly = record.flags & 1;
        info.rect = RECT{record.rect[0], record.rect[1], record.rect[2], record.rect[3]};
        info.zStamp = record.zStamp;
        info.className = text.substr(0, record.classLength);
        info.text = text.substr(record.classLength);
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<DWORD> otherProcesses() {
    std::vector<DWORD> out;
    const std::string folder = windowIndexFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        std::string digits = name.substr(0, name.size() - 5);
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        unsigned long pid = std::strtoul(digits.c_str(), nullptr, 10);
        if (pid != 0 && pid != currentProcessId() && pid <= 0xFFFFFFFFul)
            out.push_back(static_cast<DWORD>(pid));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

bool failWith(DWORD error) {
    setLastErrorInternal(error);
    return false;
}

bool statusOk(Outcome outcome, const wire::Reply& reply) {
    if (outcome == Outcome::TimedOut) return failWith(ERROR_TIMEOUT);
    if (outcome != Outcome::Replied) return failWith(ERROR_INVALID_WINDOW_HANDLE);
    switch (reply.status) {
        case wire::Status::Ok:
            return true;
        case wire::Status::NoWindow:
            return failWith(ERROR_INVALID_WINDOW_HANDLE);
        case wire::Status::Refused:
            return failWith(ERROR_INVALID_PARAMETER);
        default:
            return failWith(ERROR_GEN_FAILURE);
    }
}

}  // namespace

bool carriesPointer(UINT msg) {
    return isPointerMessage(msg);
}

std::vector<WindowInfo> listWindows(bool messageOnly) {
    std::vector<WindowInfo> all;
    for (DWORD pid : otherProcesses()) {
        wire::Request request = wire::makeRequest(wire::Kind::List, nullptr, 0, 0, 0);
        request.flags = messageOnly ? 1 : 0;
        wire::Reply reply{};
        std::vector<unsigned char> payload;
        if (exchange(pid, request, nullptr, kQueryTimeoutMs, false, &reply, &payload) != Outcome::Replied ||
            reply.status != wire::Status::Ok) {
            continue;
        }
        auto windows = parseRecords(pid, payload);
        all.insert(all.end(), windows.begin(), windows.end());
    }
    return all;
}

bool queryWindow(HWND hwnd, WindowInfo* info) {
    const DWORD pid = processOfHwnd(hwnd);
    wire::Request request = wire::makeRequest(wire::Kind::Query, hwnd, 0, 0, 0);
    wire::Reply reply{};
    std::vector<unsigned char> payload;
    if (exchange(pid, request, nullptr, kQueryTimeoutMs, false, &reply, &payload) != Outcome::Replied ||
        reply.status != wire::Status::Ok) {
        return false;
    }
    auto windows = parseRecords(pid, payload);
    if (windows.size() != 1 || windows.front().hwnd != hwnd) return false;
    *info = std::move(windows.front());
    return true;
}

bool sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
    *result = 0;
    wire::Request request = wire::makeRequest(wire::Kind::Send, hwnd, msg, wParam, lParam);
    const void* payload = nullptr;
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds && cds->cbData > wire::kMaxPayload) return failWith(ERROR_NOT_ENOUGH_MEMORY);
        if (cds && cds->cbData && !cds->lpData) return failWith(ERROR_INVALID_PARAMETER);
        request.lParam = 0;
        request.dataTag = cds ? cds->dwData : 0;
        request.payloadSize = cds ? cds->cbData : 0;
        payload = cds ? cds->lpData : nullptr;
    } else if (isPointerMessage(msg)) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    wire::Reply reply{};
    std::vector<unsigned char> answer;
    Outcome outcome = exchange(processOfHwnd(hwnd), request, payload, timeoutMs, true, &reply, &answer);
    if (!statusOk(outcome, reply)) return false;
    *result = static_cast<LRESULT>(reply.result);
    return true;
}

bool postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool notify) {
    if (isPointerMessage(msg)) return failWith(ERROR_MESSAGE_SYNC_ONLY);
    wire::Request request =
        wire::makeRequest(notify ? wire::Kind::Notify : wire::Kind::Post, hwnd, msg, wParam, lParam);
    wire::Reply reply{};
    std::vector<unsigned char> answer;
    return statusOk(exchange(processOfHwnd(hwnd), request, nullptr, kQueryTimeoutMs, false, &reply, &answer),
                    reply);
}

bool showWindow(HWND hwnd, int command, bool* wasVisible) {
    wire::Request request = wire::makeRequest(wire::Kind::Show, hwnd, static_cast<UINT>(command), 0, 0);
    wire::Reply reply{};
    std::vector<unsigned char> answer;
    Outcome outcome =
        exchange(processOfHwnd(hwnd), request, nullptr, crossProcessSendTimeout(), true, &reply, &answer);
    if (!statusOk(outcome, reply)) return false;
    *wasVisible = reply.result != 0;
    return true;
}

bool setForeground(HWND hwnd) {
    wire::Request request = wire::makeRequest(wire::Kind::Foreground, hwnd, 0, 0, 0);
    wire::Reply reply{};
    std::vector<unsigned char> answer;
    Outcome outcome =
        exchange(processOfHwnd(hwnd), request, nullptr, crossProcessSendTimeout(), true, &reply, &answer);
    return statusOk(outcome, reply);
}

void notifyForegroundLost(HWND hwnd) {
    wire::Request request = wire::makeRequest(wire::Kind::ForegroundLost, hwnd, 0, 0, 0);
    wire::Reply reply{};
    std::vector<unsigned char> answer;
    exchange(processOfHwnd(hwnd), request, nullptr, 500, false, &reply, &answer);
}

}  // namespace hv::win32::user::remote
