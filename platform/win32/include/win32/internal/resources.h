// Registration of the resources a module carries. The source that tools/resembed generates for
// a module calls this from a static initializer, with an address inside that module, so
// FindResource* on the module's HMODULE finds them.
#pragma once

#include <win32/wintypes.h>

#include <cstddef>

namespace hv::win32 {

struct EmbeddedResource {
    const char16_t* typeName;  // null: the type is typeId
    WORD typeId;
    const char16_t* name;  // null: the name is nameId
    WORD nameId;
    WORD language;
    const void* data;
    DWORD size;
};

// Adds a module's resources (the array must outlive the module's registration).
void registerModuleResources(const void* addressInModule, const EmbeddedResource* resources,
                             std::size_t count);
// Drops them again, when the module is unloaded.
void unregisterModuleResources(const void* addressInModule);

}  // namespace hv::win32
