// A device handle: one connection to the driver host, serving one file object there.
#include "device_io_internal.h"
#include "overlapped_completions.h"
#include "sync_support.h"

#include <win32/internal/device_io.h>
#include <win32/internal/ntstatus_error.h>
#include <win32/internal/sync_objects.h>
#include <win32/internal/virtual_memory.h>
#include <win32/winbase.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace hv::win32 {

namespace {

constexpr std::int32_t kStatusInvalidHandle = static_cast<std::int32_t>(0xC0000008);
constexpr std::int32_t kStatusAccessViolation = static_cast<std::int32_t>(0xC0000005);
constexpr std::int32_t kStatusObjectTypeMismatch = static_cast<std::int32_t>(0xC0000024);
constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000D);
constexpr std::int32_t kStatusDeviceNotConnected = static_cast<std::int32_t>(0xC000009D);
constexpr std::int32_t kStatusIoTimeout = static_cast<std::int32_t>(0xC00000B5);
constexpr std::int32_t kStatusNoRoom = static_cast<std::int32_t>(wire::kStatusNoRoom);
constexpr int kSendTimeoutMs = 30000;
constexpr int kOpenTimeoutMs = 30000;
constexpr auto kCleanupTimeout = std::chrono::seconds(10);

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace

DeviceHandle::DeviceHandle(int fd, std::string socketPath, bool overlapped)
    : fd_(fd),
      socketPath_(std::move(socketPath)),
      event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      overlapped_(overlapped) {}

DeviceHandle::~DeviceHandle() {
    if (fd_ >= 0) ::close(fd_);
    if (event_ >= 0) ::close(event_);
}

bool DeviceHandle::isSignalled() const {
    return readable(event_);
}

bool DeviceHandle::sendAll(const std::vector<std::uint8_t>& message, int passFd) {
    std::lock_guard guard(sendLock_);
    std::size_t sent = 0;
    while (sent < message.size()) {
        // The descriptor goes with the first bytes.
        ssize_t n = wire::sendWithDescriptor(fd_, message.data() + sent, message.size() - sent,
                                             sent == 0 ? passFd : -1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, kSendTimeoutMs) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::int32_t DeviceHandle::open(std::u16string_view name, DWORD* error) {
    auto message = wire::begin(wire::kOpen, 0, 16 + name.size() * 2);
    wire::put32(message, wire::kVersion);
    wire::put32(message, emulated32BitProcess() ? wire::kOpenFlag32Bit : 0);
    wire::put32(message, static_cast<std::uint32_t>(::getpid()));
    wire::put32(message, static_cast<std::uint32_t>(name.size()));
    for (char16_t c : name) {
        message.push_back(static_cast<std::uint8_t>(c));
        message.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    wire::finish(message);
    // A host that ended the connection before the open reached it may have said why: what it sent
    // is read all the same, without waiting for more.
    const bool sent = sendAll(message, -1);
    // The driver's create may ask about this process before it answers; the caller's thread
    // answers until the I/O thread takes the connection over.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(sent ? kOpenTimeoutMs : 0);
    *error = ERROR_SUCCESS;
    for (;;) {
        wire::Header header;
        std::vector<std::uint8_t> body;
        while (reader_.next(&header, &body)) {
            const auto status = body.size() == 4 ? static_cast<std::int32_t>(wire::get32(body.data())) : 0;
            // The host's reason for ending the connection in place of an answer is a failure.
            if ((header.type == wire::kOpened && body.size() == 4) ||
                (header.type == wire::kEnded && status < 0))
                return status;
            if (header.type != wire::kQuestion || body.size() != 24) {
                *error = ERROR_FILE_NOT_FOUND;
                return kStatusDeviceNotConnected;
            }
            answer(header.id, wire::get32(body.data()), wire::get64(body.data() + 8),
                   wire::get64(body.data() + 16));
        }
        if (reader_.bad()) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (ready == 0 && !sent)) break;
        if (ready == 0) {
            *error = ERROR_SEM_TIMEOUT;
            return kStatusIoTimeout;
        }
        std::uint8_t buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            break;
        }
        reader_.feed(buffer, static_cast<std::size_t>(n));
    }
    const std::int32_t status = unsaidEndStatus();
    *error = status == kStatusNoRoom ? ERROR_BUSY : ERROR_FILE_NOT_FOUND;
    return status;
}

std::int32_t DeviceHandle::unsaidEndStatus() const {
    return ::access(socketPath_.c_str(), F_OK) == 0 ? kStatusNoRoom : kStatusDeviceNotConnected;
}

bool DeviceHandle::issue(const std::shared_ptr<Pending>& pending, DWORD code, const void* input,
                         DWORD inputSize, DWORD* error) {
    {
        std::lock_guard guard(lock_);
        if (closing_) {
            *error = ERROR_INVALID_HANDLE;
            return false;
        }
        if (dead_) {
            *error = win32ErrorFromNtStatus(endStatus_);
            return false;
        }
        pending->id = ++nextId_;
        pending_[pending->id] = pending;
    }
    if (eventSet_.exchange(false)) {  // a new request resets the handle's event
        std::uint64_t value;
        (void)!::read(event_, &value, sizeof value);
    }
    auto message = wire::begin(wire::kIoctl, pending->id, 16 + inputSize);
    wire::put32(message, code);
    wire::put32(message, inputSize);
    wire::put32(message, pending->outputSize);
    wire::put32(message, pending->thread);
    if (inputSize)
        message.insert(message.end(), static_cast<const std::uint8_t*>(input),
                       static_cast<const std::uint8_t*>(input) + inputSize);
    wire::finish(message);
    if (!sendAll(message, -1)) {
        std::lock_guard guard(lock_);
        // The reader may have failed it meanwhile; either way it is not pending any more.
        if (pending_.erase(pending->id) == 0) return true;
        *error = win32ErrorFromNtStatus(dead_ ? endStatus_ : unsaidEndStatus());
        return false;
    }
    return true;
}

std::size_t DeviceHandle::cancel(const DWORD* thread, const OVERLAPPED* overlapped) {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard guard(lock_);
        for (auto& [id, pending] : pending_) {
            if (thread && pending->thread != *thread) continue;
            if (overlapped && pending->overlapped != overlapped) continue;
            ids.push_back(id);
        }
    }
    for (std::uint64_t id : ids) {
        auto message = wire::begin(wire::kCancel, id);
        wire::finish(message);
        sendAll(message, -1);
    }
    return ids.size();
}

void DeviceHandle::onLastHandleClosed() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        if (dead_) return;
    }
    auto message = wire::begin(wire::kClose, 0);
    wire::finish(message);
    if (!sendAll(message, -1)) return;
    // The driver's cleanup runs before CloseHandle returns, as on Windows; close follows when the
    // handle's last request ends. (From the I/O thread itself there is nobody to wait for.)
    if (DeviceIoThread::instance().onThisThread()) return;
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, kCleanupTimeout, [&] { return cleaned_ || dead_; });
}

bool DeviceHandle::readOnIoThread() {
    std::unique_lock reading(readLock_, std::try_to_lock);
    if (!reading) return true;  // a caller reads it; it arms the I/O thread again when done
    if (!onReadable()) return false;
    DeviceIoThread::instance().watch(fd_, true);
    return true;
}

bool DeviceHandle::takeReading() {
    if (!readLock_.try_lock()) return false;
    DeviceIoThread::instance().watch(fd_, false);
    return true;
}

void DeviceHandle::giveBackReading() {
    // Armed only once let go: an event the I/O thread took while this thread still held the
    // connection would be dropped there (it leaves arming again to the holder).
    readLock_.unlock();
    DeviceIoThread::instance().watch(fd_, true);
}

void DeviceHandle::readUntilDone(const Pending& pending) {
    while (!pending.done.load(std::memory_order_acquire)) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
        if (!onReadable()) {
            readLock_.unlock();
            DeviceIoThread::instance().drop(shared_from_this());
            return;
        }
    }
    giveBackReading();
}

bool DeviceHandle::onReadable() {
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            if (errno == EINTR) continue;
            return false;
        }
        reader_.feed(buffer, static_cast<std::size_t>(n));
        wire::Header header;
        std::vector<std::uint8_t> body;
        while (reader_.next(&header, &body))
            if (!handleMessage(header, body)) return false;
        if (reader_.bad()) return false;
        // Not a full buffer: mostly all there was. What is left keeps the connection readable for
        // whoever reads next; a receive more here would mostly fail.
        if (static_cast<std::size_t>(n) < sizeof buffer) return true;
    }
}

bool DeviceHandle::handleMessage(const wire::Header& header, const std::vector<std::uint8_t>& body) {
    switch (header.type) {
        case wire::kComplete: {
            if (body.size() < 24) return false;
            auto status = static_cast<std::int32_t>(wire::get32(body.data()));
            std::uint64_t information = wire::get64(body.data() + 8);
            std::uint32_t size = wire::get32(body.data() + 16);
            if (body.size() != 24 + std::size_t(size)) return false;
            std::shared_ptr<Pending> pending;
            {
                std::lock_guard guard(lock_);
                auto it = pending_.find(header.id);
                if (it == pending_.end()) return true;  // not ours (any more): ignored
                pending = it->second;
                pending_.erase(it);
            }
            // Never more than the caller's buffer, whatever the host says.
            if (size > pending->outputSize) size = pending->outputSize;
            complete(pending, status, information, body.data() + 24, size);
            return true;
        }
        case wire::kQuestion:
            if (body.size() != 24) return false;
            answer(header.id, wire::get32(body.data()), wire::get64(body.data() + 8),
                   wire::get64(body.data() + 16));
            return true;
        case wire::kCleaned: {
            std::lock_guard guard(lock_);
            cleaned_ = true;
            changed_.notify_all();
            return true;
        }
        case wire::kClosed:
            return false;  // the file object is closed: the connection is over
        case wire::kEnded: {
            // The host ends the handle and says why; requests fail with that from now on.
            if (body.size() != 4) return false;
            const auto status = static_cast<std::int32_t>(wire::get32(body.data()));
            std::lock_guard guard(lock_);
            if (status < 0) endStatus_ = status;
            return false;
        }
        default:
            return false;
    }
}

void DeviceHandle::answer(std::uint64_t question, std::uint32_t kind, std::uint64_t value,
                          std::uint64_t length) {
    std::int32_t status = kStatusInvalidParameter;
    int passFd = -1;
    std::uint64_t offset = 0;
    std::uint64_t blockSize = 0;
    std::shared_ptr<KernelObject> keep;  // keeps the event's descriptor valid until it is sent
    if (kind == wire::kEventHandle) {
        auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
        keep = lookupHandle(handle);
        if (!keep) {
            status = kStatusInvalidHandle;
        } else if ((passFd = eventFdOfHandle(handle)) < 0) {
            status = kStatusObjectTypeMismatch;
        } else {
            status = 0;
        }
    } else if (kind == wire::kMemoryRange) {
        VirtualBlockRef block;
        if (length <= SIZE_MAX &&
            findVirtualBlock(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value)),
                             static_cast<std::size_t>(length), &block)) {
            passFd = block.fd;
            offset = block.offset;
            blockSize = block.blockSize;
            status = 0;
        } else {
            status = kStatusAccessViolation;
        }
    }
    auto message = wire::begin(wire::kAnswer, question, 24);
    wire::put32(message, static_cast<std::uint32_t>(status));
    wire::put32(message, 0);
    wire::put64(message, offset);
    wire::put64(message, blockSize);
    wire::finish(message);
    sendAll(message, status == 0 ? passFd : -1);
}

void DeviceHandle::complete(const std::shared_ptr<Pending>& pending, std::int32_t status,
                            std::uint64_t information, const std::uint8_t* data, std::size_t size) {
    if (size && pending->output) std::memcpy(pending->output, data, size);
    if (OVERLAPPED* overlapped = pending->overlapped) {
        OverlappedCompletions& completions = OverlappedCompletions::instance();
        completions.begun(overlapped);
        overlapped->InternalHigh = static_cast<ULONG_PTR>(information);
        // The event is set and the status published in one step (see overlapped_completions.h).
        auto publish = [&] {
            std::atomic_ref<ULONG_PTR>(overlapped->Internal)
                .store(static_cast<ULONG_PTR>(static_cast<std::uint32_t>(status)), std::memory_order_release);
        };
        if (pending->event) {
            setEventPublishing(pending->event, publish);
        } else {
            std::lock_guard guard(waitLock());
            eventSet_ = true;
            std::uint64_t one = 1;
            (void)!::write(event_, &one, sizeof one);
            publish();
        }
        completions.finished(overlapped);  // the record is the caller's already
        return;
    }
    pending->status = status;
    pending->information = information;
    pending->done.store(1, std::memory_order_release);
    pending->done.notify_all();
}

void DeviceHandle::connectionLost() {
    std::map<std::uint64_t, std::shared_ptr<Pending>> failed;
    // What was running fails as on a device that left the system, or, when the host ended the handle
    // for want of room, as on a busy one.
    const std::int32_t unsaid = unsaidEndStatus();
    std::int32_t status;
    {
        std::lock_guard guard(lock_);
        if (endStatus_ == 0) endStatus_ = unsaid;
        status = endStatus_;
        dead_ = true;
        failed.swap(pending_);
        changed_.notify_all();
    }
    for (auto& [id, pending] : failed) complete(pending, status, 0, nullptr, 0);
}

}  // namespace hv::win32
