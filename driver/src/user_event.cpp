#include "user_event.h"

NTSTATUS UserEvent::reference(HANDLE handle, KPROCESSOR_MODE accessMode) {
    release();
    PVOID object = nullptr;
    const NTSTATUS status =
        ObReferenceObjectByHandle(handle, EVENT_ALL_ACCESS, *ExEventObjectType, accessMode, &object, nullptr);
    // A handle of another kind, a closed one or one the process never had: all the same to a caller.
    if (!NT_SUCCESS(status) || !object) return STATUS_INVALID_HANDLE;
    event_ = static_cast<PKEVENT>(object);
    return STATUS_SUCCESS;
}

void UserEvent::release() {
    if (!event_) return;
    ObDereferenceObject(event_);
    event_ = nullptr;
}

void UserEvent::set(KPRIORITY increment) const {
    if (event_) KeSetEvent(event_, increment, FALSE);
}

PKEVENT UserEvent::addReference() const {
    if (!event_) return nullptr;
    ObReferenceObject(event_);
    return event_;
}

void UserEvent::setAndDereference(PKEVENT event, KPRIORITY increment) {
    if (!event) return;
    KeSetEvent(event, increment, FALSE);
    ObDereferenceObject(event);
}
