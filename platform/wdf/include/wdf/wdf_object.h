// Framework handles, the common enumerations, object attributes with typed contexts, and the
// operations every framework object has (delete, references, contexts, parent).
#pragma once

#include <wdf/kernel.h>

#define WDF_DECLARE_HANDLE(name) \
    struct name##__ {            \
        int unused;              \
    };                           \
    using name = name##__*

using WDFOBJECT = void*;  // every framework handle converts to it, as on Windows
using WDFCONTEXT = void*;
WDF_DECLARE_HANDLE(WDFDRIVER);
WDF_DECLARE_HANDLE(WDFDEVICE);
WDF_DECLARE_HANDLE(WDFQUEUE);
WDF_DECLARE_HANDLE(WDFREQUEST);
WDF_DECLARE_HANDLE(WDFFILEOBJECT);
WDF_DECLARE_HANDLE(WDFMEMORY);
WDF_DECLARE_HANDLE(WDFTIMER);
WDF_DECLARE_HANDLE(WDFWORKITEM);
WDF_DECLARE_HANDLE(WDFSPINLOCK);
WDF_DECLARE_HANDLE(WDFWAITLOCK);
WDF_DECLARE_HANDLE(WDFKEY);
WDF_DECLARE_HANDLE(WDFIOTARGET);
WDF_DECLARE_HANDLE(WDFCMRESLIST);
WDF_DECLARE_HANDLE(WDFUSBDEVICE);
WDF_DECLARE_HANDLE(WDFUSBINTERFACE);
WDF_DECLARE_HANDLE(WDFUSBPIPE);
using PWDFOBJECT = WDFOBJECT*;

#define WDF_NO_HANDLE nullptr
#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_EVENT_CALLBACK nullptr
#define WDF_NO_CONTEXT nullptr
#define WDF_NO_SEND_OPTIONS nullptr

enum WDF_TRI_STATE { WdfFalse = 0, WdfTrue = 1, WdfUseDefault = 2 };

enum WDF_EXECUTION_LEVEL {
    WdfExecutionLevelInvalid = 0,
    WdfExecutionLevelInheritFromParent,
    WdfExecutionLevelPassive,
    WdfExecutionLevelDispatch,
};

enum WDF_SYNCHRONIZATION_SCOPE {
    WdfSynchronizationScopeInvalid = 0,
    WdfSynchronizationScopeInheritFromParent,
    WdfSynchronizationScopeDevice,
    WdfSynchronizationScopeQueue,
    WdfSynchronizationScopeNone,
};

// ---- Typed contexts ------------------------------------------------------------------------------
struct WDF_OBJECT_CONTEXT_TYPE_INFO;
using PCWDF_OBJECT_CONTEXT_TYPE_INFO = const WDF_OBJECT_CONTEXT_TYPE_INFO*;
using PFN_GET_UNIQUE_CONTEXT_TYPE = PCWDF_OBJECT_CONTEXT_TYPE_INFO (*)();

struct WDF_OBJECT_CONTEXT_TYPE_INFO {
    ULONG Size;
    PCSTR ContextName;
    size_t ContextSize;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO UniqueType;  // the one record that identifies the type
    PFN_GET_UNIQUE_CONTEXT_TYPE EvtDriverGetUniqueContextType;
};

extern "C" PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo);

#define WDF_TYPE_NAME_TO_TYPE_INFO(type) hvWdfContextTypeInfo_##type
#define WDF_GET_CONTEXT_TYPE_INFO(type) (WDF_TYPE_NAME_TO_TYPE_INFO(type).UniqueType)

// Declares the type record of a context type and an accessor that returns the object's context of
// that type (null when the object has none).
#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, castingFunction)                                           \
    inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_TYPE_NAME_TO_TYPE_INFO(type) = {                          \
        sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #type, sizeof(type), &WDF_TYPE_NAME_TO_TYPE_INFO(type),       \
        nullptr};                                                                                           \
    inline type* castingFunction(WDFOBJECT handle) {                                                        \
        return static_cast<type*>(WdfObjectGetTypedContextWorker(handle, WDF_GET_CONTEXT_TYPE_INFO(type))); \
    }
#define WDF_DECLARE_CONTEXT_TYPE(type) WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(type, WdfObjectGet_##type)
#define WdfObjectGetTypedContext(handle, type) \
    static_cast<type*>(WdfObjectGetTypedContextWorker((handle), WDF_GET_CONTEXT_TYPE_INFO(type)))

// ---- Object attributes ------------------------------------------------------------------------------
using EVT_WDF_OBJECT_CONTEXT_CLEANUP = void(WDFOBJECT object);
using PFN_WDF_OBJECT_CONTEXT_CLEANUP = EVT_WDF_OBJECT_CONTEXT_CLEANUP*;
using EVT_WDF_OBJECT_CONTEXT_DESTROY = void(WDFOBJECT object);
using PFN_WDF_OBJECT_CONTEXT_DESTROY = EVT_WDF_OBJECT_CONTEXT_DESTROY*;

struct WDF_OBJECT_ATTRIBUTES {
    ULONG Size;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
    PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
    WDF_EXECUTION_LEVEL ExecutionLevel;
    WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
    WDFOBJECT ParentObject;
    size_t ContextSizeOverride;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
};
using PWDF_OBJECT_ATTRIBUTES = WDF_OBJECT_ATTRIBUTES*;

inline void WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES attributes) {
    std::memset(attributes, 0, sizeof(WDF_OBJECT_ATTRIBUTES));
    attributes->Size = sizeof(WDF_OBJECT_ATTRIBUTES);
    attributes->ExecutionLevel = WdfExecutionLevelInheritFromParent;
    attributes->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}
#define WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type) \
    (attributes)->ContextTypeInfo = WDF_GET_CONTEXT_TYPE_INFO(type)
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(attributes, type) \
    do {                                                          \
        WDF_OBJECT_ATTRIBUTES_INIT(attributes);                   \
        WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(attributes, type); \
    } while (0)

// ---- Time-outs of the framework (100-ns units; negative: relative) -----------------------------------
constexpr LONGLONG WDF_REL_TIMEOUT_IN_SEC(ULONGLONG s) {
    return -static_cast<LONGLONG>(s * 10000000);
}
constexpr LONGLONG WDF_REL_TIMEOUT_IN_MS(ULONGLONG ms) {
    return -static_cast<LONGLONG>(ms * 10000);
}
constexpr LONGLONG WDF_REL_TIMEOUT_IN_US(ULONGLONG us) {
    return -static_cast<LONGLONG>(us * 10);
}
constexpr LONGLONG WDF_ABS_TIMEOUT_IN_SEC(ULONGLONG s) {
    return static_cast<LONGLONG>(s * 10000000);
}
constexpr LONGLONG WDF_ABS_TIMEOUT_IN_MS(ULONGLONG ms) {
    return static_cast<LONGLONG>(ms * 10000);
}
constexpr LONGLONG WDF_ABS_TIMEOUT_IN_US(ULONGLONG us) {
    return static_cast<LONGLONG>(us * 10);
}

extern "C" {
// Deletes the object and its children (children's cleanup callbacks first). A deletion asked for
// while the object is in use (a callback of it running, a reference held) completes when that ends.
void WdfObjectDelete(WDFOBJECT object);
void WdfObjectReferenceActual(WDFOBJECT object, PVOID tag, LONG line, PCSTR file);
void WdfObjectDereferenceActual(WDFOBJECT object, PVOID tag, LONG line, PCSTR file);
NTSTATUS WdfObjectAllocateContext(WDFOBJECT object, PWDF_OBJECT_ATTRIBUTES contextAttributes, PVOID* context);
WDFOBJECT WdfObjectContextGetObject(PVOID contextPointer);
}

#define WdfObjectReference(object) WdfObjectReferenceActual((object), nullptr, __LINE__, __FILE__)
#define WdfObjectDereference(object) WdfObjectDereferenceActual((object), nullptr, __LINE__, __FILE__)
#define WdfObjectReferenceWithTag(object, tag) WdfObjectReferenceActual((object), (tag), __LINE__, __FILE__)
#define WdfObjectDereferenceWithTag(object, tag) \
    WdfObjectDereferenceActual((object), (tag), __LINE__, __FILE__)
