// Resources registered by the modules that carry them, found as FindResource finds them in a
// module's resource section: by number, or by name without regard to case.
#include "module_registry.h"

#include <win32/internal/last_error.h>
#include <win32/internal/resources.h>
#include <win32/internal/text.h>
#include <win32/libloaderapi.h>
#include <win32/winbase.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hv::win32 {
namespace {

struct ModuleResources {
    const EmbeddedResource* entries;
    std::size_t count;
};

struct ResourceTable {
    std::mutex lock;
    std::map<std::uintptr_t, std::vector<ModuleResources>> byModule;
};

ResourceTable& table() {
    static ResourceTable* t = new ResourceTable;
    return *t;
}

// A type or name as FindResource takes it: a number, "#number", or a string.
struct Key {
    bool isNumber = false;
    WORD number = 0;
    std::u16string upper;
};

Key keyOf(LPCWSTR value) {
    Key key;
    if (IS_INTRESOURCE(value)) {
        key.isNumber = true;
        key.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
        return key;
    }
    std::u16string text(value);
    if (text.size() > 1 && text[0] == u'#') {
        unsigned long number = 0;
        bool digits = true;
        for (size_t i = 1; i < text.size() && digits; ++i) {
            digits = text[i] >= u'0' && text[i] <= u'9';
            number = number * 10 + (text[i] - u'0');
        }
        if (digits && number <= 0xFFFF) {
            key.isNumber = true;
            key.number = static_cast<WORD>(number);
            return key;
        }
    }
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    key.upper = std::move(text);
    return key;
}

bool matches(const Key& key, const char16_t* name, WORD id) {
    if (key.isNumber) return !name && id == key.number;
    if (!name) return false;
    std::u16string upper(name);
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper == key.upper;
}

HRSRC find(HMODULE module, LPCWSTR type, LPCWSTR name) {
    if (!type || !name) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto base = reinterpret_cast<std::uintptr_t>(module ? module : programModule());
    Key typeKey = keyOf(type), nameKey = keyOf(name);
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.byModule.find(base);
    if (it == t.byModule.end()) {
        setLastErrorInternal(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    bool typeFound = false;
    for (const auto& group : it->second)
        for (std::size_t i = 0; i < group.count; ++i) {
            const EmbeddedResource& entry = group.entries[i];
            if (!matches(typeKey, entry.typeName, entry.typeId)) continue;
            typeFound = true;
            if (matches(nameKey, entry.name, entry.nameId))
                return reinterpret_cast<HRSRC>(const_cast<EmbeddedResource*>(&entry));
        }
    setLastErrorInternal(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

}  // namespace

void registerModuleResources(const void* addressInModule, const EmbeddedResource* resources,
                             std::size_t count) {
    HMODULE module = moduleOfAddress(addressInModule);
    if (!module) return;
    auto& t = table();
    std::lock_guard guard(t.lock);
    t.byModule[reinterpret_cast<std::uintptr_t>(module)].push_back(ModuleResources{resources, count});
}

void unregisterModuleResources(const void* addressInModule) {
    HMODULE module = moduleOfAddress(addressInModule);
    if (!module) return;
    auto& t = table();
    std::lock_guard guard(t.lock);
    t.byModule.erase(reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return find(module, type, name);
}

// Each resource is kept in one language here, so any language asked for finds it.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD) {
    return find(module, type, name);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    auto wide = [](LPCSTR text, std::u16string* storage) -> LPCWSTR {
        if (!text || IS_INTRESOURCE(text)) return reinterpret_cast<LPCWSTR>(text);
        *storage = toUtf16(text);
        return storage->c_str();
    };
    std::u16string nameText, typeText;
    return find(module, wide(type, &typeText), wide(name, &nameText));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(reinterpret_cast<const EmbeddedResource*>(resource)->data);
}

LPVOID LockResource(HGLOBAL resourceData) {
    return resourceData;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const EmbeddedResource*>(resource)->size;
}

// Obsolete on Windows too: resources stay mapped as long as their module.
BOOL FreeResource(HGLOBAL) {
    return FALSE;
}

}  // extern "C"
