// The user process a request comes from, as the kernel sees it. While the framework calls the
// driver on behalf of a request (file create, I/O dispatch), the thread runs "in the context" of
// that process: ObReferenceObjectByHandle and MmProbeAndLockPages resolve handles and addresses
// through it. The host implements it over the process's connection.
#pragma once

#include <wdf/internal/user_event_mark.h>
#include <wdf/kernel_types.h>

#include <cstdint>
#include <memory>

namespace hv::wdf {

// A range of a user process's memory mapped into the host.
struct UserMapping {
    void* mapBase = nullptr;  // what to munmap
    std::size_t mapLength = 0;
    void* address = nullptr;  // where the asked range starts in the host
};

class Requester {
public:
    Requester() = default;
    virtual ~Requester() { eventMark_->release(); }
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;

    // The eventfd behind an event handle of the process (the caller owns the returned fd).
    // STATUS_INVALID_HANDLE for a handle the process does not have, STATUS_OBJECT_TYPE_MISMATCH
    // for one that is not an event.
    virtual NTSTATUS eventOfHandle(std::uint64_t handle, int* eventFd) = 0;

    // Maps [address, address + length) of the process. STATUS_ACCESS_VIOLATION when no block of
    // shared memory of the process covers the range.
    virtual NTSTATUS mapUserRange(std::uint64_t address, std::uint64_t length, UserMapping* mapping) = 0;

    virtual bool is32Bit() const = 0;
    virtual std::uint32_t processId() const = 0;

    // Shared with every event object handed out through this requester.
    UserEventMark* eventMark() const { return eventMark_; }

private:
    UserEventMark* eventMark_ = UserEventMark::create();
};

// The requester of the current thread, or null in a system thread (timers, work items ...).
Requester* currentRequester();

class RequesterScope {
public:
    explicit RequesterScope(Requester* requester);
    ~RequesterScope();
    RequesterScope(const RequesterScope&) = delete;
    RequesterScope& operator=(const RequesterScope&) = delete;

private:
    Requester* previous_;
};

}  // namespace hv::wdf
