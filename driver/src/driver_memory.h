// Memory objects of the driver's pool that go with the object they are made under.
#pragma once

#include "driver_pool.h"

#include <wdf/wdf.h>

inline NTSTATUS createDriverMemory(WDFOBJECT parent, size_t length, WDFMEMORY* memory, PVOID* buffer) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parent;
    return WdfMemoryCreate(&attributes, kDriverPoolType, kDriverPoolTag, length, memory, buffer);
}
