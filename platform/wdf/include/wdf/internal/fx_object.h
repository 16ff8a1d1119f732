// The object model of the framework stand-in. Every framework handle is an FxObject: it has a
// type, a parent, children, typed contexts and the driver's cleanup and destroy callbacks, and it is
// reference counted. Deleting an object deletes its children first (their cleanup callbacks run
// before the parent's); the memory goes when the last reference does, and a child keeps its
// parent alive until then.
//
// Subclasses add their state and may hook the framework's part of the deletion (onCleanup). A
// handle passed to a framework call is checked: an unknown handle, one of the wrong type, or one
// whose memory is gone stops the process as the system's bug check would.
#pragma once

#include <wdf/internal/kernel_context.h>
#include <wdf/wdf_object.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace hv::wdf {

enum class ObjectType {
    Driver,
    Device,
    Queue,
    Request,
    FileObject,
    Memory,
    Timer,
    WorkItem,
    SpinLock,
    WaitLock,
    Key,
    IoTarget,
    ResourceList,
    UsbDevice,
    UsbInterface,
    UsbPipe,
    Other,
};
const char* objectTypeName(ObjectType type);

// Framework objects are kernel pool memory of the framework's tag, so the pool ledger shows
// framework objects that outlive their driver.
constexpr ULONG kFrameworkObjectTag = makePoolTag("FxOb");

class FxObject {
public:
    FxObject(ObjectType type, FxObject* parent);
    virtual ~FxObject();
    FxObject(const FxObject&) = delete;
    FxObject& operator=(const FxObject&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    ObjectType type() const { return type_; }
    WDFOBJECT handle() { return this; }
    template <class Handle>
    Handle handleAs() {
        return reinterpret_cast<Handle>(this);
    }

    // The attributes the creating call received: the first context, the callbacks, the execution
    // level and the parent (the parent is applied by the creator, before register()).
    NTSTATUS applyAttributes(const WDF_OBJECT_ATTRIBUTES* attributes);
    // Adds a further context (WdfObjectAllocateContext). STATUS_OBJECT_NAME_EXISTS when the type
    // is already present.
    NTSTATUS addContext(const WDF_OBJECT_ATTRIBUTES* attributes, void** context);
    void* context(PCWDF_OBJECT_CONTEXT_TYPE_INFO type) const;
    static FxObject* ownerOfContext(void* context);

    // Makes the object a handle the driver may use: links it under its parent and records it as
    // live. Until then it can be destroyed with destroyUnregistered().
    void registerObject();
    void destroyUnregistered();
    // The end of every creating call: applies the attributes and registers the object. On failure
    // the object is destroyed unregistered (the caller must not touch it again) and the status
    // is returned.
    NTSTATUS finishCreate(const WDF_OBJECT_ATTRIBUTES* attributes);

    FxObject* parent() const { return parent_; }
    // Resolved through the parents: the driver's level is dispatch.
    WDF_EXECUTION_LEVEL executionLevel() const;

    void reference();
    void dereference();
    // Framework deletion (the driver's WdfObjectDelete goes through mayBeDeletedByDriver first).
    void deleteObject();
    bool isDeleted() const { return deleted_.load(std::memory_order_acquire); }
    // Whether the driver may delete this object with WdfObjectDelete; a bug check otherwise.
    virtual bool mayBeDeletedByDriver() const { return true; }

protected:
    // The framework's part of the deletion, after the children are deleted and before the driver's
    // cleanup callbacks: stop timers, purge queues, close keys ...
    virtual void onCleanup() {}

private:
    struct ContextHeader;
    void destroy();
    // A reference taken through the weak list of children: fails once the count reached zero.
    bool referenceIfAlive();
    void addChild(FxObject* child);
    void removeChild(FxObject* child);

    ObjectType type_;
    FxObject* parent_;
    std::atomic<long> references_{1};
    std::atomic<bool> deleted_{false};
    std::mutex childrenLock_;
    std::vector<FxObject*> children_;
    std::vector<ContextHeader*> contexts_;
    std::vector<PFN_WDF_OBJECT_CONTEXT_CLEANUP> cleanupCallbacks_;
    std::vector<PFN_WDF_OBJECT_CONTEXT_DESTROY> destroyCallbacks_;
    WDF_EXECUTION_LEVEL executionLevel_ = WdfExecutionLevelInheritFromParent;
    bool registered_ = false;
};

// The live object behind a handle, checked: null handles, unknown handles and handles of another
// type stop the process (the caller's name goes into the message).
FxObject* objectFromHandle(WDFOBJECT handle, const char* caller);
template <class T>
T* fromHandle(WDFOBJECT handle, ObjectType type, const char* caller) {
    FxObject* object = objectFromHandle(handle, caller);
    if (object->type() != type) [[unlikely]]
        bugCheck("%s: handle %p is a %s, not a %s", caller, handle, objectTypeName(object->type()),
                 objectTypeName(type));
    return static_cast<T*>(object);
}
// Whether a handle names a live object (for tests).
bool isLiveHandle(WDFOBJECT handle);
// The number of framework objects alive now (for leak checks in tests).
std::size_t liveObjectCount();

// Keeps an object referenced for a scope.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(FxObject* object) : object_(object) {
        if (object_) object_->reference();
    }
    ObjectRef(const ObjectRef& other) : ObjectRef(other.object_) {}
    ObjectRef(ObjectRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ObjectRef& operator=(ObjectRef other) {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ObjectRef() {
        if (object_) object_->dereference();
    }
    FxObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    FxObject* object_ = nullptr;
};

}  // namespace hv::wdf
