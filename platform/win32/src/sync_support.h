// Shared pieces of the kernel-object family: the process-wide wait lock, descriptors that poll
// readable while an object is signalled, thread ids, and per-process object names.
#pragma once

#include <win32/internal/handle_table.h>
#include <win32/wintypes.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace hv::win32 {

// Every consuming acquire and every change of an in-process object's state happens under this
// lock, so a wait-all takes all of its objects at once with respect to this process.
std::mutex& waitLock();

// An eventfd used as a level: it polls readable exactly while the flag is raised. Changed only
// under waitLock().
class SignalFd {
public:
    SignalFd();
    ~SignalFd();
    SignalFd(const SignalFd&) = delete;
    SignalFd& operator=(const SignalFd&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void raise();
    void lower();

private:
    int fd_;
    bool raised_ = false;
};

// True when the descriptor polls readable right now.
bool fdReadable(int fd);

// The kernel's id of the calling thread (what GetCurrentThreadId returns).
DWORD currentThreadId();

// Creates or opens a named object. With an empty name, make() is simply called. With a name
// already in use by a live object of the same type, that object is returned and *existed is
// set; a live object of another type gives null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> createNamedObject(std::u16string_view name, const char* typeName,
                                                const std::function<std::shared_ptr<KernelObject>()>& make,
                                                bool* existed);

// The live named object of the given type, or null (ERROR_FILE_NOT_FOUND set).
std::shared_ptr<KernelObject> openNamedObject(std::u16string_view name, const char* typeName);

// Turns a narrow (UTF-8) name into UTF-16 for the A forms of the create functions.
std::u16string narrowNameToWide(const char* name);

// Inserts a created or opened object, setting the last error Windows sets: ERROR_ALREADY_EXISTS
// for an existing named object, else ERROR_SUCCESS.
HANDLE insertCreatedObject(std::shared_ptr<KernelObject> object, bool existed);

// The whole of a CreateXxxW: createNamedObject, then insertCreatedObject. An unnamed object that
// cannot be made (no descriptor left) gives null with ERROR_TOO_MANY_OPEN_FILES.
HANDLE createObjectHandle(std::u16string_view name, const char* typeName,
                          const std::function<std::shared_ptr<KernelObject>()>& make);

// The whole of an OpenXxxW: a new handle to the live named object of the type. A null name gives
// ERROR_INVALID_PARAMETER.
HANDLE openObjectHandle(const char16_t* name, const char* typeName);

}  // namespace hv::win32
