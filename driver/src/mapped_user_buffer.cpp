#include "mapped_user_buffer.h"

#include <utility>

NTSTATUS MappedUserBuffer::map(PVOID address, ULONG length, LOCK_OPERATION operation) {
    unmap();
    if (!address || length == 0) return STATUS_INVALID_PARAMETER;
    PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, nullptr);
    if (!mdl) return STATUS_INSUFFICIENT_RESOURCES;
    try {
        MmProbeAndLockPages(mdl, UserMode, operation);
    } catch (const hv::wdf::StructuredException&) {
        IoFreeMdl(mdl);
        return STATUS_INVALID_USER_BUFFER;
    }
    PVOID systemAddress = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
    if (!systemAddress) {
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    mdl_ = mdl;
    systemAddress_ = systemAddress;
    return STATUS_SUCCESS;
}

void MappedUserBuffer::unmap() {
    if (!mdl_) return;
    MmUnlockPages(mdl_);
    IoFreeMdl(mdl_);
    mdl_ = nullptr;
    systemAddress_ = nullptr;
}

void MappedUserBuffer::swap(MappedUserBuffer& other) {
    std::swap(mdl_, other.mdl_);
    std::swap(systemAddress_, other.systemAddress_);
}
