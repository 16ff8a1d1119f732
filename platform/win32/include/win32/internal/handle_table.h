// The per-process handle table of the Win32 stand-in. Every kernel object a program can hold
// (events, semaphores, mutexes, threads, files, device handles ...) lives here behind a HANDLE.
// Handle values are multiples of four, as on Windows, and are never 0 or INVALID_HANDLE_VALUE.
#pragma once

#include <win32/wintypes.h>

#include <memory>

namespace hv::win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual const char* typeName() const = 0;

    // Waiting: a waitable object offers a descriptor that polls readable whenever it may be
    // signalled, and acquires the signal (consuming it where the object's rules say so).
    // tryAcquire and isSignalled run under the process-wide wait lock: they must not block,
    // wait, or release semaphores and mutexes themselves.
    virtual int waitFd() const { return -1; }
    virtual bool tryAcquire() { return false; }
    // Wait-all: whether the object is signalled now, without consuming it.
    virtual bool isSignalled() const { return false; }
    // Called when the last handle to the object is closed (files flush, devices clean up).
    virtual void onLastHandleClosed() {}
};

// Inserts an object and returns its new handle (nullptr when the table is full).
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null (and ERROR_INVALID_HANDLE as last error) when the
// handle is unknown or closed.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

// Removes a handle; false for an unknown handle. The object lives on while other handles or
// holders keep it.
bool removeHandle(HANDLE handle);

// A second handle to the same object.
HANDLE duplicateHandle(HANDLE handle);

}  // namespace hv::win32
