#include "sync_support.h"

#include <win32/internal/last_error.h>
#include <win32/internal/text.h>
#include <win32/winerror.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <map>

namespace hv::win32 {

std::mutex& waitLock() {
    static std::mutex* lock = new std::mutex;  // Never destroyed: threads may still wait at exit.
    return *lock;
}

SignalFd::SignalFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SignalFd::~SignalFd() {
    if (fd_ >= 0) ::close(fd_);
}

void SignalFd::raise() {
    if (raised_) return;
    std::uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) == sizeof one) raised_ = true;
}

void SignalFd::lower() {
    if (!raised_) return;
    std::uint64_t value;
    (void)!::read(fd_, &value, sizeof value);
    raised_ = false;
}

bool fdReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

DWORD currentThreadId() {
    thread_local DWORD id = static_cast<DWORD>(::gettid());
    return id;
}

namespace {

struct NameTable {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<KernelObject>> objects;
};

NameTable& names() {
    static NameTable* table = new NameTable;
    return *table;
}

}  // namespace

std::shared_ptr<KernelObject> createNamedObject(std::u16string_view name, const char* typeName,
                                                const std::function<std::shared_ptr<KernelObject>()>& make,
                                                bool* existed) {
    *existed = false;
    if (name.empty()) return make();
    auto& table = names();
    std::lock_guard guard(table.lock);
    auto& slot = table.objects[std::u16string(name)];
    if (auto object = slot.lock()) {
        if (std::string_view(object->typeName()) != typeName) {
            setLastErrorInternal(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        *existed = true;
        return object;
    }
    auto object = make();
    slot = object;
    return object;
}

std::shared_ptr<KernelObject> openNamedObject(std::u16string_view name, const char* typeName) {
    auto& table = names();
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(std::u16string(name));
    std::shared_ptr<KernelObject> object = it == table.objects.end() ? nullptr : it->second.lock();
    if (!object || std::string_view(object->typeName()) != typeName) {
        setLastErrorInternal(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return object;
}

std::u16string narrowNameToWide(const char* name) {
    return name ? toUtf16(name) : std::u16string();
}

HANDLE insertCreatedObject(std::shared_ptr<KernelObject> object, bool existed) {
    if (!object) return nullptr;
    HANDLE handle = insertHandle(std::move(object));
    if (handle) setLastErrorInternal(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE createObjectHandle(std::u16string_view name, const char* typeName,
                          const std::function<std::shared_ptr<KernelObject>()>& make) {
    bool existed = false;
    auto object = createNamedObject(name, typeName, make, &existed);
    if (!object) {
        if (name.empty()) setLastErrorInternal(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    return insertCreatedObject(std::move(object), existed);
}

HANDLE openObjectHandle(const char16_t* name, const char* typeName) {
    if (!name) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = openNamedObject(name, typeName);
    return object ? insertHandle(std::move(object)) : nullptr;
}

}  // namespace hv::win32
