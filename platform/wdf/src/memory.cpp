// Memory objects: a buffer of pool memory owned by a framework object, or a buffer it only names.
#include <wdf/internal/fx_device.h>

namespace hv::wdf {

// A zero ownedTag_ marks a buffer the object only names and does not free.
FxMemory::FxMemory(FxObject* parent, void* buffer, std::size_t size, ULONG ownedTag)
    : FxObject(ObjectType::Memory, parent), buffer_(buffer), size_(size), ownedTag_(ownedTag) {}

FxMemory::~FxMemory() {
    // Frees only pool memory this object allocated, with the tag it was allocated with.
    if (ownedTag_ && buffer_) ExFreePoolWithTag(buffer_, ownedTag_);
}

}  // namespace hv::wdf

using namespace hv::wdf;

namespace {

FxMemory* memoryOf(WDFMEMORY handle, const char* caller) {
    return fromHandle<FxMemory>(handle, ObjectType::Memory, caller);
}

FxObject* parentFor(PWDF_OBJECT_ATTRIBUTES attributes, const char* caller) {
    if (attributes && attributes->ParentObject) return objectFromHandle(attributes->ParentObject, caller);
    return FxDriver::current();
}

}  // namespace

extern "C" {

NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES attributes, POOL_TYPE poolType, ULONG poolTag,
                         size_t bufferSize, WDFMEMORY* memory, PVOID* buffer) {
    // Paged pool is allowed only up to APC_LEVEL; other pool types are allowed up to
    // DISPATCH_LEVEL.
    requireIrqlAtMost(poolType == PagedPool ? APC_LEVEL : DISPATCH_LEVEL, "WdfMemoryCreate");
    if (!memory) return STATUS_INVALID_PARAMETER;
    *memory = nullptr;
    if (buffer) *buffer = nullptr;
    if (bufferSize == 0) return STATUS_INVALID_PARAMETER;
    FxDriver* driver = FxDriver::current();
    // Tag precedence: the caller's tag, then the driver's tag, then a fixed tag when no driver is
    // current.
    ULONG tag = poolTag ? poolTag : (driver ? driver->poolTag() : makePoolTag("FxDr"));
    void* block = ExAllocatePoolWithTag(poolType, bufferSize, tag);
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    // The allocation tag is stored, so the destructor frees the block with the same tag.
    auto* object = new FxMemory(parentFor(attributes, "WdfMemoryCreate"), block, bufferSize, tag);
    NTSTATUS status = object->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    *memory = object->handleAs<WDFMEMORY>();
    if (buffer) *buffer = block;
    return STATUS_SUCCESS;
}

NTSTATUS WdfMemoryCreatePreallocated(PWDF_OBJECT_ATTRIBUTES attributes, PVOID buffer, size_t bufferSize,
                                     WDFMEMORY* memory) {
    if (!memory || !buffer || bufferSize == 0) return STATUS_INVALID_PARAMETER;
    *memory = nullptr;
    // Tag 0 leaves the buffer unowned; the caller must keep it alive as long as the object exists.
    auto* object = new FxMemory(parentFor(attributes, "WdfMemoryCreatePreallocated"), buffer, bufferSize, 0);
    NTSTATUS status = object->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    *memory = object->handleAs<WDFMEMORY>();
    return STATUS_SUCCESS;
}

PVOID WdfMemoryGetBuffer(WDFMEMORY memory, size_t* bufferSize) {
    FxMemory* object = memoryOf(memory, "WdfMemoryGetBuffer");
    if (bufferSize) *bufferSize = object->size();
    return object->buffer();
}

NTSTATUS WdfMemoryCopyToBuffer(WDFMEMORY sourceMemory, size_t sourceOffset, PVOID buffer,
                               size_t numBytesToCopyTo) {
    FxMemory* object = memoryOf(sourceMemory, "WdfMemoryCopyToBuffer");
    if (!buffer) return STATUS_INVALID_PARAMETER;
    // The offset is checked first so the subtraction cannot wrap. Example: size 16, offset 10,
    // count 8 fails because 8 > 6.
    if (sourceOffset > object->size() || numBytesToCopyTo > object->size() - sourceOffset)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(buffer, static_cast<char*>(object->buffer()) + sourceOffset, numBytesToCopyTo);
    return STATUS_SUCCESS;
}

NTSTATUS WdfMemoryCopyFromBuffer(WDFMEMORY destinationMemory, size_t destinationOffset, PVOID buffer,
                                 size_t numBytesToCopyFrom) {
    FxMemory* object = memoryOf(destinationMemory, "WdfMemoryCopyFromBuffer");
    if (!buffer) return STATUS_INVALID_PARAMETER;
    // Same bound as WdfMemoryCopyToBuffer: the offset is checked first, then the count against the
    // space that is left.
    if (destinationOffset > object->size() || numBytesToCopyFrom > object->size() - destinationOffset)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(static_cast<char*>(object->buffer()) + destinationOffset, buffer, numBytesToCopyFrom);
    return STATUS_SUCCESS;
}

}  // extern "C"
