// What the kernel reaches in a user process: its events (by handle) and its memory (MDLs). Both
// go through the requester of the current thread, which asks the process over its connection.
#include <wdf/internal/kernel_context.h>
#include <wdf/internal/requester.h>
#include <wdf/kernel.h>

#include "user_event_access.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>

namespace hv::wdf {
namespace {
// The requester of the process this thread serves. It stays null outside any RequesterScope, in
// which case user handles and user MDLs are refused.
thread_local Requester* threadRequester = nullptr;

constexpr ULONG kEventTag = makePoolTag("Even");
constexpr ULONG kMdlTag = makePoolTag("Mdl ");

// A zero timeout means the poll never waits. An eventfd is readable while its counter is above
// zero, which is how a user event reads as set.
bool fdReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Whether a user event stands set (POLLIN) and whether its counter takes a write without failing
// or waiting (POLLOUT).
short userEventState(int fd) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    // A poll error or an empty result gives 0, which reads as neither set nor writable.
    return ::poll(&p, 1, 0) == 1 ? p.revents : 0;
}

// The part of an MDL only this kernel sees, behind the public record.
struct MdlPrivate {
    // The record sits right after the MDL in the same pool block that IoAllocateMdl sizes for
    // both. privateOf relies on this, so it applies only to MDLs from IoAllocateMdl.
    UserMapping mapping;
    void* lockedAddress;
    bool userMapping;
};

MdlPrivate* privateOf(PMDL mdl) {
    return reinterpret_cast<MdlPrivate*>(mdl + 1);
}

}  // namespace

Requester* currentRequester() {
    return threadRequester;
}

// Saving the previous requester lets scopes nest: when an inner scope ends, the outer one's
// requester is current again.
RequesterScope::RequesterScope(Requester* requester) : previous_(threadRequester) {
    threadRequester = requester;
}
RequesterScope::~RequesterScope() {
    threadRequester = previous_;
}

}  // namespace hv::wdf

struct _OBJECT_TYPE {
    const char* name;
};

using namespace hv::wdf;

namespace {
_OBJECT_TYPE eventObjectType{"Event"};
POBJECT_TYPE eventObjectTypePointer = &eventObjectType;
}  // namespace

extern "C" {

// Drivers pass *ExEventObjectType, which is &eventObjectType, the only type
// ObReferenceObjectByHandle accepts besides null.
POBJECT_TYPE* ExEventObjectType = &eventObjectTypePointer;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE objectType, KPROCESSOR_MODE,
                                   PVOID* object, POBJECT_HANDLE_INFORMATION handleInformation) {
    requireIrqlAtMost(PASSIVE_LEVEL, "ObReferenceObjectByHandle");
    if (!object) return STATUS_INVALID_PARAMETER;
    *object = nullptr;
    if (objectType && objectType != &eventObjectType) return STATUS_OBJECT_TYPE_MISMATCH;
    Requester* requester = currentRequester();
    // Outside a process's context (a system thread) no user handle is valid.
    if (!requester || !handle) return STATUS_INVALID_HANDLE;
    int fd = -1;
    NTSTATUS status = requester->eventOfHandle(reinterpret_cast<std::uint64_t>(handle), &fd);
    if (!NT_SUCCESS(status)) return status;
    auto* event = static_cast<_KEVENT*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(_KEVENT), kEventTag));
    if (!event) {
        ::close(fd);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Each event takes its own reference on the connection's mark; ObfDereferenceObject gives it
    // back when the event is freed.
    UserEventMark* mark = requester->eventMark();
    mark->reference();
    *event = _KEVENT{NotificationEvent, 0, 1, fd, mark};
    if (handleInformation) *handleInformation = OBJECT_HANDLE_INFORMATION{0, EVENT_ALL_ACCESS};
    *object = event;
    return STATUS_SUCCESS;
}

LONG_PTR ObfReferenceObject(PVOID object) {
    auto* event = static_cast<_KEVENT*>(object);
    if (!event) bugCheck("ObReferenceObject: null object");
    return InterlockedIncrement(&event->References);
}

LONG_PTR ObfDereferenceObject(PVOID object) {
    auto* event = static_cast<_KEVENT*>(object);
    if (!event) bugCheck("ObDereferenceObject: null object");
    const LONG left = InterlockedDecrement(&event->References);
    // Going below zero bug checks. Reaching zero closes the descriptor, drops the mark and frees
    // the event.
    if (left < 0) bugCheck("REFERENCE_BY_POINTER: object %p dereferenced below zero", object);
    if (left == 0) {
        ::close(event->Fd);
        event->Mark->release();
        ExFreePoolWithTag(event, kEventTag);
    }
    return left;
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
    requireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
    // A negative Fd marks a driver's own event, which is handled apart from the user path.
    if (event->Fd < 0) return setDriverEvent(event);
    const short state = userEventState(event->Fd);
    const LONG wasSet = (state & POLLIN) ? 1 : 0;
    // A counter too full to take the write stands set: the write could only fail or wait. Once an
    // event of the connection could hold up a write or read of it, none of them is written again.
    if (!(state & POLLOUT) || event->Mark->isSet()) return wasSet;
    if (!writeUserEvent(event->Fd, 1)) event->Mark->set();
    return wasSet;
}

LONG KeResetEvent(PRKEVENT event) {
    requireIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
    if (event->Fd < 0) return resetDriverEvent(event);
    // An empty counter is reset already: the read could only fail or wait.
    if (!fdReadable(event->Fd)) return 0;
    // The result is 1 whenever the counter was non-zero, even when the read is skipped because the
    // mark is set.
    if (!event->Mark->isSet() && !readUserEvent(event->Fd)) event->Mark->set();
    return 1;
}

void KeClearEvent(PRKEVENT event) {
    KeResetEvent(event);
}

LONG KeReadStateEvent(PRKEVENT event) {
    if (event->Fd < 0) return ReadAcquire(&event->SignalState);
    return fdReadable(event->Fd) ? 1 : 0;
}

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN, BOOLEAN, PIRP) {
    requireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateMdl");
    auto address = reinterpret_cast<std::uintptr_t>(virtualAddress);
    std::uintptr_t offset = address & (PAGE_SIZE - 1);
    // Counts the pages the range touches. For example, address 0x1234 with length 0x2000 and 4 KiB
    // pages gives offset 0x234 and (0x234 + 0x2000 + 0xFFF) / 0x1000 = 3 pages.
    std::uint64_t pages = (offset + std::uint64_t(length) + PAGE_SIZE - 1) / PAGE_SIZE;
    auto* mdl =
        static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MDL) + sizeof(MdlPrivate), kMdlTag));
    if (!mdl) return nullptr;
    // Zeroing leaves the flags clear and the private record unmapped, which MmProbeAndLockPages
    // and IoFreeMdl depend on.
    std::memset(mdl, 0, sizeof(MDL) + sizeof(MdlPrivate));
    // Size counts one page entry per page, capped at 4000 entries.
    mdl->Size = static_cast<SHORT>(sizeof(MDL) + std::min<std::uint64_t>(pages, 4000) * sizeof(ULONG_PTR));
    mdl->StartVa = reinterpret_cast<PVOID>(address - offset);
    mdl->ByteOffset = static_cast<ULONG>(offset);
    mdl->ByteCount = length;
    return mdl;
}

void IoFreeMdl(PMDL mdl) {
    if (!mdl) return;
    // Freeing a locked MDL bug checks, so MmUnlockPages must come first.
    if (mdl->MdlFlags & MDL_PAGES_LOCKED)
        bugCheck("DRIVER_VERIFIER_DETECTED_VIOLATION: IoFreeMdl of an MDL whose pages are still locked");
    ExFreePoolWithTag(mdl, kMdlTag);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    // The flag makes the mapping calls return this address without a lock and keeps MmUnlockPages
    // and MmUnmapLockedPages from clearing it.
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION) {
    requireIrqlAtMost(accessMode == UserMode ? APC_LEVEL : DISPATCH_LEVEL, "MmProbeAndLockPages");
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) bugCheck("MmProbeAndLockPages: the MDL's pages are already locked");
    MdlPrivate* extra = privateOf(mdl);
    if (accessMode == KernelMode) {
        // Kernel memory is resident; its own address serves.
        extra->lockedAddress = MmGetMdlVirtualAddress(mdl);
        extra->userMapping = false;
    } else {
        Requester* requester = currentRequester();
        // Without a requester there is no process to map from, so an access violation is raised. A
        // failed mapping raises its own status.
        if (!requester) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
        UserMapping mapping;
        NTSTATUS status = requester->mapUserRange(
            reinterpret_cast<std::uint64_t>(MmGetMdlVirtualAddress(mdl)), mdl->ByteCount, &mapping);
        if (!NT_SUCCESS(status)) ExRaiseStatus(status);
        extra->mapping = mapping;
        extra->lockedAddress = mapping.address;
        extra->userMapping = true;
    }
    // The flag is set only after success, so an MDL whose probe raised stays unlocked.
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
}

void MmUnlockPages(PMDL mdl) {
    if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) bugCheck("MmUnlockPages: the MDL's pages are not locked");
    MdlPrivate* extra = privateOf(mdl);
    // Only a user mapping with a base is unmapped; kernel MDLs used their own address.
    if (extra->userMapping && extra->mapping.mapBase)
        ::munmap(extra->mapping.mapBase, extra->mapping.mapLength);
    extra->mapping = UserMapping{};
    extra->lockedAddress = nullptr;
    extra->userMapping = false;
    mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA);
    if (!(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL)) mdl->MappedSystemVa = nullptr;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE, PVOID, ULONG,
                                   ULONG) {
    // For nonpaged pool MDLs the address is returned even if the pages were never locked.
    if (accessMode != KernelMode) return nullptr;  // mapping into a user process is not offered
    if (mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) return mdl->MappedSystemVa;
    if (!(mdl->MdlFlags & MDL_PAGES_LOCKED))
        bugCheck("MmMapLockedPagesSpecifyCache: the MDL's pages are not locked");
    mdl->MappedSystemVa = privateOf(mdl)->lockedAddress;
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    return mdl->MappedSystemVa;
}

void MmUnmapLockedPages(PVOID, PMDL mdl) {
    // A nonpaged pool MDL keeps its address for as long as it lives.
    if (mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL) return;
    mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
    mdl->MappedSystemVa = nullptr;
}

}  // extern "C"
