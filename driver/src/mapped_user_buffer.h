// A range of a user process's memory, locked and mapped for the kernel: the MDL that describes
// it and the kernel address it is reached at. The pages stay locked until unmap (or destruction),
// so the kernel may touch them at dispatch level.
#pragma once

#include <wdf/kernel.h>

class MappedUserBuffer {
public:
    MappedUserBuffer() = default;
    ~MappedUserBuffer() { unmap(); }
    MappedUserBuffer(const MappedUserBuffer&) = delete;
    MappedUserBuffer& operator=(const MappedUserBuffer&) = delete;

    // Unmaps what was mapped, then locks `length` bytes at `address` of the requesting process for
    // `operation`. STATUS_INVALID_PARAMETER for a null address or length 0,
    // STATUS_INVALID_USER_BUFFER for a range the process does not have (or may not access so),
    // STATUS_INSUFFICIENT_RESOURCES when the MDL or the mapping cannot be had. Passive level, in
    // the requester's thread.
    NTSTATUS map(PVOID address, ULONG length, LOCK_OPERATION operation);
    void unmap();

    bool isMapped() const { return mdl_ != nullptr; }
    PVOID systemAddress() const { return systemAddress_; }
    ULONG length() const { return mdl_ ? MmGetMdlByteCount(mdl_) : 0; }

    // Exchanges the two mappings (no page is touched), so that a mapping made outside a lock can be
    // put in place, and the one it replaces taken out, while the lock is held.
    void swap(MappedUserBuffer& other);

private:
    PMDL mdl_ = nullptr;
    PVOID systemAddress_ = nullptr;
};
