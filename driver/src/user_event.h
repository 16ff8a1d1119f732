// An event of a user process, held by the kernel through a reference on the event object: the
// process's handle is resolved once, in its own context, and the object stays valid until the
// reference is released, whatever the process does with its handle (or whether it still lives).
#pragma once

#include <wdf/kernel.h>

class UserEvent {
public:
    UserEvent() = default;
    ~UserEvent() { release(); }
    UserEvent(const UserEvent&) = delete;
    UserEvent& operator=(const UserEvent&) = delete;

    // Drops any earlier reference, then references `handle` of the requesting process as an event
    // with all event access. STATUS_INVALID_HANDLE for a handle that is not an event of the process.
    // Passive level, in the requester's thread.
    NTSTATUS reference(HANDLE handle, KPROCESSOR_MODE accessMode);
    void release();
    bool isReferenced() const { return event_ != nullptr; }

    // Sets the event without waiting; nothing when none is held.
    void set(KPRIORITY increment) const;

    // A reference of its own on the event object (null when none is held), so that the event can be
    // set after the lock that guards this holder is released, even if the holder goes meanwhile.
    PKEVENT addReference() const;
    // Sets an event taken with addReference and drops that reference.
    static void setAndDereference(PKEVENT event, KPRIORITY increment);

private:
    PKEVENT event_ = nullptr;
};
