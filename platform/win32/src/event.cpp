// Events. The eventfd's counter is the event's state, so another process holding the descriptor
// (the driver host) sets the event by writing to it: non-zero means signalled. An auto-reset
// wait consumes the signal by reading the counter back to zero; a manual-reset wait only looks.
#include "sync_support.h"

#include <win32/internal/last_error.h>
#include <win32/internal/sync_objects.h>
#include <win32/winbase.h>

#include <sys/eventfd.h>
#include <unistd.h>

namespace hv::win32 {
namespace {

constexpr const char* kEventType = "Event";

class EventObject : public KernelObject {
public:
    EventObject(int fd, bool manualReset) : fd_(fd), manualReset_(manualReset) {}
    ~EventObject() override {
        if (fd_ >= 0) ::close(fd_);
    }

    const char* typeName() const override { return kEventType; }
    int waitFd() const override { return fd_; }
    bool isSignalled() const override { return fdReadable(fd_); }
    bool tryAcquire() override {
        if (manualReset_) return fdReadable(fd_);
        std::uint64_t value;
        return ::read(fd_, &value, sizeof value) == sizeof value;
    }

    bool set() {
        // Passing through the wait lock orders what the setter wrote before against what a
        // released waiter reads: the waiter takes the lock after this, to consume the signal.
        // The lock is not held over the write, or the woken waiter would find it taken.
        { std::lock_guard guard(waitLock()); }
        return signal();
    }
    // Sets the event; the caller holds the wait lock or has passed through it.
    bool signal() {
        std::uint64_t one = 1;
        return ::write(fd_, &one, sizeof one) == sizeof one ||
               errno == EAGAIN;  // EAGAIN: saturated, still set
    }
    void reset() {
        // Under the wait lock, so a wait-all never sees the event vanish between look and take.
        std::lock_guard guard(waitLock());
        std::uint64_t value;
        (void)!::read(fd_, &value, sizeof value);
    }
    int fd() const { return fd_; }

private:
    int fd_;
    bool manualReset_;
};

std::shared_ptr<EventObject> makeEvent(bool manualReset, bool initialState) {
    int fd = ::eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::make_shared<EventObject>(fd, manualReset);
}

HANDLE createEvent(bool manualReset, bool initialState, std::u16string_view name) {
    return createObjectHandle(name, kEventType, [&] { return makeEvent(manualReset, initialState); });
}

std::shared_ptr<EventObject> eventOf(HANDLE handle) {
    auto object = lookupHandle(handle);
    if (!object) return nullptr;
    auto event = std::dynamic_pointer_cast<EventObject>(object);
    if (!event) setLastErrorInternal(ERROR_INVALID_HANDLE);
    return event;
}

}  // namespace

int eventFdOfHandle(HANDLE handle) {
    auto object = lookupHandle(handle);
    auto event = std::dynamic_pointer_cast<EventObject>(object);
    return event ? event->fd() : -1;
}

bool setEventPublishing(HANDLE handle, const std::function<void()>& publish) {
    auto event = eventOf(handle);
    std::lock_guard guard(waitLock());
    const bool set = event && event->signal();
    publish();
    return set;
}

HANDLE adoptEventFd(int fd, bool manualReset) {
    if (fd < 0) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return insertHandle(std::make_shared<EventObject>(fd, manualReset));
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return createEvent(manualReset, initialState, name ? std::u16string_view(name) : std::u16string_view());
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return createEvent(manualReset, initialState, narrowNameToWide(name));
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD) {
    return createEvent(flags & CREATE_EVENT_MANUAL_RESET, flags & CREATE_EVENT_INITIAL_SET,
                       name ? std::u16string_view(name) : std::u16string_view());
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    return openObjectHandle(name, kEventType);
}

BOOL SetEvent(HANDLE handle) {
    auto event = eventOf(handle);
    return event && event->set();
}

BOOL ResetEvent(HANDLE handle) {
    auto event = eventOf(handle);
    if (!event) return FALSE;
    event->reset();
    return TRUE;
}

}  // extern "C"
