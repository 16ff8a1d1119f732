#include <wdf/internal/fx_object.h>

#include <wdf/pool.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_set>

namespace hv::wdf {
namespace {

// Every live object, and a slot per handle's hash that holds a handle found live lately: a driver
// calls in with the same handles over and over (a stream cycles through each URB's request and
// memory, the pipes and targets), and a hit needs neither the lock nor the set. An object leaving
// clears its slot, under the lock, before it is freed; other objects leaving (a client's requests,
// as often as once a period) leave the slots of the rest alone.
struct LiveObjects {
    static constexpr std::size_t kSlotBits = 8;
    static constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;  // Fibonacci hashing

    std::mutex lock;
    std::unordered_set<const FxObject*> objects;
    std::atomic<const FxObject*> recent[std::size_t(1) << kSlotBits] = {};

    static std::size_t slotOf(const FxObject* object) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(object) * kHashMultiplier) >>
                                        (64 - kSlotBits));
    }
};

LiveObjects& liveObjects() {
    static LiveObjects* live = new LiveObjects;  // objects may outlive static destruction
    return *live;
}

}  // namespace

const char* objectTypeName(ObjectType type) {
    switch (type) {
        case ObjectType::Driver:
            return "WDFDRIVER";
        case ObjectType::Device:
            return "WDFDEVICE";
        case ObjectType::Queue:
            return "WDFQUEUE";
        case ObjectType::Request:
            return "WDFREQUEST";
        case ObjectType::FileObject:
            return "WDFFILEOBJECT";
        case ObjectType::Memory:
            return "WDFMEMORY";
        case ObjectType::Timer:
            return "WDFTIMER";
        case ObjectType::WorkItem:
            return "WDFWORKITEM";
        case ObjectType::SpinLock:
            return "WDFSPINLOCK";
        case ObjectType::WaitLock:
            return "WDFWAITLOCK";
        case ObjectType::Key:
            return "WDFKEY";
        case ObjectType::IoTarget:
            return "WDFIOTARGET";
        case ObjectType::ResourceList:
            return "WDFCMRESLIST";
        case ObjectType::UsbDevice:
            return "WDFUSBDEVICE";
        case ObjectType::UsbInterface:
            return "WDFUSBINTERFACE";
        case ObjectType::UsbPipe:
            return "WDFUSBPIPE";
        case ObjectType::Other:
            return "WDFOBJECT";
    }
    return "WDFOBJECT";
}

// A context lives in pool memory behind this header, so a context pointer leads to its object.
struct alignas(16) FxObject::ContextHeader {
    FxObject* owner;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO type;
    std::size_t size;
    void* data() { return this + 1; }
};

void* FxObject::operator new(std::size_t size) {
    void* block = ExAllocatePoolWithTag(NonPagedPoolNx, size, kFrameworkObjectTag);
    if (!block) throw std::bad_alloc();
    return block;
}

void FxObject::operator delete(void* block) {
    ExFreePoolWithTag(block, kFrameworkObjectTag);
}

FxObject::FxObject(ObjectType type, FxObject* parent) : type_(type), parent_(parent) {}

FxObject::~FxObject() {
    for (ContextHeader* header : contexts_) ExFreePoolWithTag(header, kFrameworkObjectTag);
}

NTSTATUS FxObject::applyAttributes(const WDF_OBJECT_ATTRIBUTES* attributes) {
    if (!attributes) return STATUS_SUCCESS;
    if (attributes->Size != sizeof(WDF_OBJECT_ATTRIBUTES)) return STATUS_INFO_LENGTH_MISMATCH;
    if (attributes->ExecutionLevel == WdfExecutionLevelInvalid ||
        attributes->SynchronizationScope == WdfSynchronizationScopeInvalid)
        return STATUS_INVALID_PARAMETER;
    executionLevel_ = attributes->ExecutionLevel;
    if (attributes->ContextTypeInfo) {
        void* ignored;
        NTSTATUS status = addContext(attributes, &ignored);
        if (!NT_SUCCESS(status)) return status;
    } else {
        if (attributes->EvtCleanupCallback) cleanupCallbacks_.push_back(attributes->EvtCleanupCallback);
        if (attributes->EvtDestroyCallback) destroyCallbacks_.push_back(attributes->EvtDestroyCallback);
    }
    return STATUS_SUCCESS;
}

NTSTATUS FxObject::finishCreate(const WDF_OBJECT_ATTRIBUTES* attributes) {
    NTSTATUS status = applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        destroyUnregistered();
        return status;
    }
    registerObject();
    return STATUS_SUCCESS;
}

NTSTATUS FxObject::addContext(const WDF_OBJECT_ATTRIBUTES* attributes, void** context) {
    if (!attributes || !attributes->ContextTypeInfo) return STATUS_INVALID_PARAMETER;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO type = attributes->ContextTypeInfo->UniqueType
                                              ? attributes->ContextTypeInfo->UniqueType
                                              : attributes->ContextTypeInfo;
    if (this->context(type)) return STATUS_OBJECT_NAME_COLLISION;
    std::size_t size = type->ContextSize;
    if (attributes->ContextSizeOverride > size) size = attributes->ContextSizeOverride;
    auto* header = static_cast<ContextHeader*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(ContextHeader) + size, kFrameworkObjectTag));
    if (!header) return STATUS_INSUFFICIENT_RESOURCES;
    header->owner = this;
    header->type = type;
    header->size = size;
    std::memset(header->data(), 0, size);
    contexts_.push_back(header);
    if (attributes->EvtCleanupCallback) cleanupCallbacks_.push_back(attributes->EvtCleanupCallback);
    if (attributes->EvtDestroyCallback) destroyCallbacks_.push_back(attributes->EvtDestroyCallback);
    *context = header->data();
    return STATUS_SUCCESS;
}

void* FxObject::context(PCWDF_OBJECT_CONTEXT_TYPE_INFO type) const {
    if (!type) return nullptr;
    for (ContextHeader* header : contexts_)
        if (header->type == type) return header->data();
    return nullptr;
}

FxObject* FxObject::ownerOfContext(void* context) {
    if (!context) return nullptr;
    auto* header = static_cast<ContextHeader*>(context) - 1;
    return header->owner;
}

void FxObject::registerObject() {
    {
        auto& live = liveObjects();
        std::lock_guard guard(live.lock);
        live.objects.insert(this);
    }
    registered_ = true;
    if (parent_) {
        parent_->reference();
        parent_->addChild(this);
    }
}

void FxObject::destroyUnregistered() {
    if (registered_) bugCheck("framework: destroyUnregistered on a registered %s", objectTypeName(type_));
    delete this;
}

void FxObject::addChild(FxObject* child) {
    bool parentGone;
    {
        std::lock_guard guard(childrenLock_);
        children_.push_back(child);
        parentGone = isDeleted();
    }
    // A child made while its parent is being deleted goes with it at once.
    if (parentGone) child->deleteObject();
}

void FxObject::removeChild(FxObject* child) {
    std::lock_guard guard(childrenLock_);
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) children_.erase(it);
}

WDF_EXECUTION_LEVEL FxObject::executionLevel() const {
    for (const FxObject* object = this; object; object = object->parent_)
        if (object->executionLevel_ != WdfExecutionLevelInheritFromParent) return object->executionLevel_;
    return WdfExecutionLevelDispatch;
}

void FxObject::reference() {
    references_.fetch_add(1, std::memory_order_relaxed);
}

bool FxObject::referenceIfAlive() {
    long count = references_.load(std::memory_order_relaxed);
    while (count > 0)
        if (references_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
    return false;
}

void FxObject::dereference() {
    long left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) destroy();
    if (left < 0)
        bugCheck("framework: %s %p dereferenced below zero", objectTypeName(type_), static_cast<void*>(this));
}

void FxObject::deleteObject() {
    if (deleted_.exchange(true, std::memory_order_acq_rel)) return;
    std::vector<FxObject*> children;
    {
        std::lock_guard guard(childrenLock_);
        // Keep each child alive while it is deleted: its destruction unlinks it from us. A child
        // whose last reference went on another thread is being destroyed there and is left to it.
        for (FxObject* child : children_)
            if (child->referenceIfAlive()) children.push_back(child);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->deleteObject();
        (*it)->dereference();
    }
    onCleanup();
    for (auto callback : cleanupCallbacks_) callback(handle());
    dereference();  // the creation reference
}

void FxObject::destroy() {
    for (auto callback : destroyCallbacks_) callback(handle());
    if (registered_) {
        auto& live = liveObjects();
        std::lock_guard guard(live.lock);
        live.objects.erase(this);
        std::atomic<const FxObject*>& slot = live.recent[LiveObjects::slotOf(this)];
        if (slot.load(std::memory_order_relaxed) == this) slot.store(nullptr, std::memory_order_release);
    }
    FxObject* parent = registered_ ? parent_ : nullptr;
    if (parent) parent->removeChild(this);
    delete this;
    if (parent) parent->dereference();
}

FxObject* objectFromHandle(WDFOBJECT handle, const char* caller) {
    auto* object = static_cast<FxObject*>(handle);
    if (!object) bugCheck("%s: null framework handle", caller);
    auto& live = liveObjects();
    std::atomic<const FxObject*>& slot = live.recent[LiveObjects::slotOf(object)];
    if (slot.load(std::memory_order_acquire) == object) return object;
    std::lock_guard guard(live.lock);
    if (!live.objects.count(object)) bugCheck("%s: %p is not a live framework handle", caller, handle);
    slot.store(object, std::memory_order_release);
    return object;
}

bool isLiveHandle(WDFOBJECT handle) {
    auto& live = liveObjects();
    std::lock_guard guard(live.lock);
    return live.objects.count(static_cast<FxObject*>(handle)) != 0;
}

std::size_t liveObjectCount() {
    auto& live = liveObjects();
    std::lock_guard guard(live.lock);
    return live.objects.size();
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

void WdfObjectDelete(WDFOBJECT handle) {
    FxObject* object = objectFromHandle(handle, "WdfObjectDelete");
    if (!object->mayBeDeletedByDriver())
        bugCheck("WdfObjectDelete: the driver may not delete this %s", objectTypeName(object->type()));
    object->deleteObject();
}

void WdfObjectReferenceActual(WDFOBJECT handle, PVOID, LONG, PCSTR) {
    objectFromHandle(handle, "WdfObjectReference")->reference();
}

void WdfObjectDereferenceActual(WDFOBJECT handle, PVOID, LONG, PCSTR) {
    objectFromHandle(handle, "WdfObjectDereference")->dereference();
}

NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES attributes, PVOID* context) {
    FxObject* object = objectFromHandle(handle, "WdfObjectAllocateContext");
    if (!context) return STATUS_INVALID_PARAMETER;
    return object->addContext(attributes, context);
}

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo) {
    return objectFromHandle(handle, "WdfObjectGetTypedContext")->context(typeInfo);
}

WDFOBJECT WdfObjectContextGetObject(PVOID context) {
    return FxObject::ownerOfContext(context);
}

}  // extern "C"
