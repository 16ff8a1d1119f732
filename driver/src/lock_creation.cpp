#include "lock_creation.h"

#include "debug_print.h"
#include "status_names.h"

namespace {

template <class Lock, class Create>
NTSTATUS createLock(WDFOBJECT parent, Lock* lock, const char* caller, Create create, const char* createName) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parent;
    const NTSTATUS status = create(&attributes, lock);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("%s: %s() failed with status %X (%s)!\n", caller, createName, status,
                       getStatusName(status));
        *lock = nullptr;
    }
    return status;
}

}  // namespace

NTSTATUS createSpinLock(WDFOBJECT parent, WDFSPINLOCK* lock, const char* caller) {
    return createLock(parent, lock, caller, WdfSpinLockCreate, "WdfSpinLockCreate");
}

NTSTATUS createWaitLock(WDFOBJECT parent, WDFWAITLOCK* lock, const char* caller) {
    return createLock(parent, lock, caller, WdfWaitLockCreate, "WdfWaitLockCreate");
}
