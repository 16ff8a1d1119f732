#include <win32/internal/machine_registry.h>
#include <win32/winreg.h>

#include <string>

namespace hv::win32::machine_registry {
namespace {

Result resultOf(LONG error) {
    switch (error) {
        case ERROR_SUCCESS:
            return Result::Ok;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_KEY_DELETED:
            return Result::NotFound;
        case ERROR_ACCESS_DENIED:
            return Result::AccessDenied;
        case ERROR_REGISTRY_CORRUPT:
            return Result::Corrupt;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_TOO_MANY_OPEN_FILES:
            return Result::NoResources;
        default:
            return Result::Failed;
    }
}

std::u16string keyPath(std::u16string_view path) {
    std::u16string out(path);
    for (auto& c : out) {
        if (c == u'/') c = u'\\';
    }
    while (!out.empty() && out.back() == u'\\') out.pop_back();
    return out;
}

HKEY hkey(void* handle) {
    return static_cast<HKEY>(handle);
}

}  // namespace

Key::~Key() {
    RegCloseKey(hkey(handle_));
}

Result Key::query(std::u16string_view name, std::uint32_t* type, std::vector<std::uint8_t>* data) const {
    std::u16string valueName(name);
    DWORD valueType = 0, size = 0;
    LONG rc = RegQueryValueExW(hkey(handle_), valueName.c_str(), nullptr, &valueType, nullptr, &size);
    if (rc != ERROR_SUCCESS) return resultOf(rc);
    std::vector<std::uint8_t> bytes(size);
    rc = RegQueryValueExW(hkey(handle_), valueName.c_str(), nullptr, &valueType, bytes.data(), &size);
    if (rc != ERROR_SUCCESS) return resultOf(rc);
    bytes.resize(size);
    *type = valueType;
    *data = std::move(bytes);
    return Result::Ok;
}

Result Key::set(std::u16string_view name, std::uint32_t type, const void* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return Result::NoResources;
    std::u16string valueName(name);
    return resultOf(RegSetValueExW(hkey(handle_), valueName.c_str(), 0, type, static_cast<const BYTE*>(data),
                                   static_cast<DWORD>(size)));
}

Result Key::remove(std::u16string_view name) {
    std::u16string valueName(name);
    return resultOf(RegDeleteValueW(hkey(handle_), valueName.c_str()));
}

Key* Key::open(std::u16string_view path, bool create, Result* result) {
    std::u16string name = keyPath(path);
    HKEY key = nullptr;
    LONG rc = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &key, nullptr)
                     : RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (result) *result = resultOf(rc);
    return rc == ERROR_SUCCESS ? new Key(key) : nullptr;
}

bool Key::exists(std::u16string_view path) {
    std::u16string name = keyPath(path);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace hv::win32::machine_registry
