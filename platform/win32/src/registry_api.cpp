// Reg* functions over the hive store. A key handle names its key by path; each call looks the key up
// in the current hive, so changes by other processes are seen at once.
#include "registry_store.h"

#include <win32/internal/handle_table.h>
#include <win32/internal/text.h>
#include <win32/winreg.h>

#include <cstring>

namespace hv::win32 {
namespace {

constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxKeyDepth = 512;

class RegistryKeyObject : public KernelObject {
public:
    RegistryKeyObject(RegistryHive hive, std::vector<std::u16string> path, REGSAM access)
        : hive(hive), path(std::move(path)), access(access) {}
    const char* typeName() const override { return "Key"; }

    const RegistryHive hive;
    const std::vector<std::u16string> path;  // spelled as stored
    const REGSAM access;
};

struct KeyRef {
    RegistryHive hive = RegistryHive::LocalMachine;
    std::vector<std::u16string> path;
    REGSAM access = 0;
    bool predefined = false;
};

constexpr REGSAM kRightsMask = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |
                               KEY_NOTIFY | KEY_CREATE_LINK | STANDARD_RIGHTS_ALL;

REGSAM grantedRights(REGSAM desired) {
    if (desired & 0x10000000u) desired |= KEY_ALL_ACCESS;  // GENERIC_ALL
    if (desired & 0x80000000u) desired |= KEY_READ;        // GENERIC_READ
    if (desired & 0x40000000u) desired |= KEY_WRITE;       // GENERIC_WRITE
    return desired & kRightsMask;
}

LONG resolveHandle(HKEY key, KeyRef* out) {
    if (key == HKEY_LOCAL_MACHINE) {
        *out = KeyRef{RegistryHive::LocalMachine, {}, KEY_ALL_ACCESS, true};
        return ERROR_SUCCESS;
    }
    if (key == HKEY_CURRENT_USER) {
        *out = KeyRef{RegistryHive::CurrentUser, {}, KEY_ALL_ACCESS, true};
        return ERROR_SUCCESS;
    }
    if (key == HKEY_CLASSES_ROOT) {
        *out = KeyRef{RegistryHive::LocalMachine, {u"SOFTWARE", u"Classes"}, KEY_ALL_ACCESS, true};
        return ERROR_SUCCESS;
    }
    auto object = lookupHandleAs<RegistryKeyObject>(reinterpret_cast<HANDLE>(key));
    if (!object) return ERROR_INVALID_HANDLE;
    *out = KeyRef{object->hive, object->path, object->access, false};
    return ERROR_SUCCESS;
}

// Splits a subkey path; a trailing separator is allowed, a leading or doubled one is not.
LONG splitSubKey(std::u16string_view subKey, std::vector<std::u16string>* out) {
    if (!subKey.empty() && subKey.back() == u'\\') subKey.remove_suffix(1);
    if (subKey.empty()) return ERROR_SUCCESS;
    size_t start = 0;
    while (true) {
        size_t end = subKey.find(u'\\', start);
        std::u16string_view name = subKey.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        if (name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        out->emplace_back(name);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// The key a handle refers to in the current hive, or ERROR_KEY_DELETED.
LONG currentKey(const KeyRef& ref, std::shared_ptr<const RegistryKeyNode>* hive,
                const RegistryKeyNode** key) {
    LONG rc = registrySnapshot(ref.hive, hive);
    if (rc != ERROR_SUCCESS) return rc;
    *key = findKeyPath(**hive, ref.path);
    if (!*key) return ref.predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// The key behind a handle opened with `needed` access (0: any), as the current hive holds it.
LONG keyForReading(HKEY hKey, REGSAM needed, std::shared_ptr<const RegistryKeyNode>* hive,
                   const RegistryKeyNode** node) {
    KeyRef ref;
    LONG rc = resolveHandle(hKey, &ref);
    if (rc != ERROR_SUCCESS) return rc;
    if ((ref.access & needed) != needed) return ERROR_ACCESS_DENIED;
    return currentKey(ref, hive, node);
}

// The index-th value of a key, for RegEnumValueW/A (whose own arguments `argumentsValid` judges).
LONG valueAt(HKEY hKey, DWORD index, bool argumentsValid, std::shared_ptr<const RegistryKeyNode>* hive,
             const RegistryValue** value) {
    if (!argumentsValid) return ERROR_INVALID_PARAMETER;
    const RegistryKeyNode* node;
    LONG rc = keyForReading(hKey, KEY_QUERY_VALUE, hive, &node);
    if (rc != ERROR_SUCCESS) return rc;
    if (index >= node->values().size()) return ERROR_NO_MORE_ITEMS;
    *value = &node->values()[index];
    return ERROR_SUCCESS;
}

LONG newKeyHandle(RegistryHive hive, std::vector<std::u16string> path, REGSAM access, PHKEY result) {
    HANDLE handle = insertHandle(std::make_shared<RegistryKeyObject>(hive, std::move(path), access));
    if (!handle) return ERROR_TOO_MANY_OPEN_FILES;
    *result = reinterpret_cast<HKEY>(handle);
    return ERROR_SUCCESS;
}

std::u16string wideName(LPCSTR name) {
    return name ? toUtf16(name) : std::u16string();
}

bool isStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Copies data to a caller's buffer with RegQueryValueEx's size rules.
LONG copyOut(const BYTE* bytes, size_t size, LPBYTE data, LPDWORD dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    if (!dataSize) return ERROR_SUCCESS;
    DWORD room = *dataSize;
    *dataSize = static_cast<DWORD>(size);
    if (!data) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;
    if (size) std::memcpy(data, bytes, size);
    return ERROR_SUCCESS;
}

std::vector<BYTE> utf16Bytes(std::u16string_view text) {
    std::vector<BYTE> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

std::u16string bytesAsUtf16(const std::vector<BYTE>& data) {
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    return text;
}

LONG openKey(HKEY key, std::u16string_view subKey, REGSAM desired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef base;
    LONG rc = resolveHandle(key, &base);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> names;
    if ((rc = splitSubKey(subKey, &names)) != ERROR_SUCCESS) return rc;
    if (!subKey.empty() && subKey.front() == u'\\') return ERROR_BAD_PATHNAME;
    std::shared_ptr<const RegistryKeyNode> hive;
    const RegistryKeyNode* node;
    if ((rc = currentKey(base, &hive, &node)) != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> path = base.path;
    for (const auto& name : names) {
        node = node->findSubkey(name);
        if (!node) return ERROR_FILE_NOT_FOUND;
        path.push_back(node->name());
    }
    return newKeyHandle(base.hive, std::move(path), grantedRights(desired), result);
}

LONG createKey(HKEY key, std::u16string_view subKey, REGSAM desired, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef base;
    LONG rc = resolveHandle(key, &base);
    if (rc != ERROR_SUCCESS) return rc;
    if (!subKey.empty() && subKey.front() == u'\\') return ERROR_BAD_PATHNAME;
    std::vector<std::u16string> names;
    if ((rc = splitSubKey(subKey, &names)) != ERROR_SUCCESS) return rc;
    if (base.path.size() + names.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string> path;
    bool created = false;
    rc = registryModify(base.hive, [&](RegistryKeyNode& root) -> LONG {
        path = base.path;
        created = false;
        RegistryKeyNode* node = findKeyPath(root, base.path);
        if (!node) return base.predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        for (const auto& name : names) {
            RegistryKeyNode* next = node->findSubkey(name);
            if (!next) {
                if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
                next = &node->addSubkey(name);
                created = true;
            }
            node = next;
            path.push_back(node->name());
        }
        return created ? ERROR_SUCCESS : kRegistryUnchanged;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return newKeyHandle(base.hive, std::move(path), grantedRights(desired), result);
}

LONG queryValue(HKEY key, std::u16string_view name, LPDWORD reserved, DWORD* type, std::vector<BYTE>* data) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const RegistryKeyNode> hive;
    const RegistryKeyNode* node;
    LONG rc = keyForReading(key, KEY_QUERY_VALUE, &hive, &node);
    if (rc != ERROR_SUCCESS) return rc;
    const RegistryValue* value = node->findValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    *type = value->type;
    *data = value->data;
    return ERROR_SUCCESS;
}

// A value's data into a caller's buffer; the narrow (A) calls get string values as UTF-8.
LONG copyValueData(DWORD type, const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD dataSize, bool narrow) {
    if (narrow && isStringType(type)) {
        std::string text = toUtf8(bytesAsUtf16(bytes));
        return copyOut(reinterpret_cast<const BYTE*>(text.data()), text.size(), data, dataSize);
    }
    return copyOut(bytes.data(), bytes.size(), data, dataSize);
}

// A name and its terminator into a caller's buffer of *length characters; *length becomes the
// name's length without the terminator.
template <class Char>
LONG copyName(std::basic_string_view<Char> text, Char* out, LPDWORD length) {
    if (*length <= text.size()) return ERROR_MORE_DATA;
    std::memcpy(out, text.data(), text.size() * sizeof(Char));
    out[text.size()] = 0;
    *length = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

// Keys have no class here: an empty one.
template <class Char>
void clearKeyClass(Char* keyClass, LPDWORD classLength) {
    if (keyClass && classLength && *classLength > 0) keyClass[0] = 0;
    if (classLength) *classLength = 0;
}

// RegQueryValueExW and RegQueryValueExA.
LONG queryValueInto(HKEY key, std::u16string_view name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                    LPDWORD dataSize, bool narrow) {
    DWORD valueType = 0;
    std::vector<BYTE> bytes;
    LONG rc = queryValue(key, name, reserved, &valueType, &bytes);
    if (rc != ERROR_SUCCESS) return rc;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    if (type) *type = valueType;
    return copyValueData(valueType, bytes, data, dataSize, narrow);
}

// RegEnumValueW (Char char16_t) and RegEnumValueA (char: the name and string data as UTF-8).
template <class Char>
LONG enumValue(HKEY key, DWORD index, Char* valueName, LPDWORD valueNameLength, LPDWORD reserved,
               LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    constexpr bool narrow = sizeof(Char) == 1;
    std::shared_ptr<const RegistryKeyNode> hive;
    const RegistryValue* found;
    LONG rc =
        valueAt(key, index, valueName && valueNameLength && !reserved && (!data || dataSize), &hive, &found);
    if (rc != ERROR_SUCCESS) return rc;
    const RegistryValue& value = *found;
    if constexpr (narrow)
        rc = copyName<char>(toUtf8(value.name), valueName, valueNameLength);
    else
        rc = copyName<char16_t>(value.name, valueName, valueNameLength);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = value.type;
    return copyValueData(value.type, value.data, data, dataSize, narrow);
}

// Changes the values of the key behind a handle opened with KEY_SET_VALUE, in one modification
// of its hive.
template <class Change>
LONG changeValues(HKEY key, Change change) {
    KeyRef ref;
    LONG rc = resolveHandle(key, &ref);
    if (rc != ERROR_SUCCESS) return rc;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return registryModify(ref.hive, [&](RegistryKeyNode& root) -> LONG {
        RegistryKeyNode* node = findKeyPath(root, ref.path);
        if (!node) return ref.predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        return change(*node);
    });
}

LONG setValue(HKEY key, std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    return changeValues(key, [&](RegistryKeyNode& node) -> LONG {
        node.setValue(name, type, data);
        return ERROR_SUCCESS;
    });
}

LONG deleteValue(HKEY key, std::u16string_view name) {
    return changeValues(key, [&](RegistryKeyNode& node) -> LONG {
        return node.removeValue(name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG deleteKey(HKEY key, LPCWSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    KeyRef base;
    LONG rc = resolveHandle(key, &base);
    if (rc != ERROR_SUCCESS) return rc;
    std::u16string_view text(subKey);
    if (!text.empty() && text.front() == u'\\') return ERROR_BAD_PATHNAME;
    std::vector<std::u16string> names;
    if ((rc = splitSubKey(text, &names)) != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> target = base.path;
    target.insert(target.end(), names.begin(), names.end());
    // A hive's root and the classes root are not deleted through the API.
    if (target.empty() || (names.empty() && base.predefined)) return ERROR_ACCESS_DENIED;
    return registryModify(base.hive, [&](RegistryKeyNode& root) -> LONG {
        if (!findKeyPath(root, base.path)) return base.predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        std::vector<std::u16string> parentPath(target.begin(), target.end() - 1);
        RegistryKeyNode* parent = findKeyPath(root, parentPath);
        RegistryKeyNode* victim = parent ? parent->findSubkey(target.back()) : nullptr;
        if (!victim) return ERROR_FILE_NOT_FOUND;
        if (!victim->subkeys().empty()) return ERROR_ACCESS_DENIED;
        parent->removeSubkey(target.back());
        return ERROR_SUCCESS;
    });
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, REGSAM samDesired, PHKEY result) {
    return openKey(hKey, subKey ? std::u16string_view(subKey) : std::u16string_view(), samDesired, result);
}

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD, REGSAM samDesired, PHKEY result) {
    return openKey(hKey, wideName(subKey), samDesired, result);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return createKey(hKey, subKey, samDesired, result, disposition);
}

LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return createKey(hKey, wideName(subKey), samDesired, result, disposition);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    return queryValueInto(hKey, valueName ? valueName : u"", reserved, type, data, dataSize, false);
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    return queryValueInto(hKey, wideName(valueName), reserved, type, data, dataSize, true);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (!data && dataSize) return ERROR_NOACCESS;
    std::vector<BYTE> bytes(data, data + (data ? dataSize : 0));
    return setValue(hKey, valueName ? valueName : u"", type, std::move(bytes));
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (!data && dataSize) return ERROR_NOACCESS;
    std::vector<BYTE> bytes;
    if (isStringType(type) && data) {
        bytes = utf16Bytes(toUtf16(std::string_view(reinterpret_cast<const char*>(data), dataSize)));
    } else if (data) {
        bytes.assign(data, data + dataSize);
    }
    return setValue(hKey, wideName(valueName), type, std::move(bytes));
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR valueName) {
    return deleteValue(hKey, valueName ? valueName : u"");
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR valueName) {
    return deleteValue(hKey, wideName(valueName));
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR subKey) {
    return deleteKey(hKey, subKey);
}

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::u16string wide = wideName(subKey);
    return deleteKey(hKey, wide.c_str());
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR subKey, REGSAM, DWORD) {
    return deleteKey(hKey, subKey);
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, FILETIME* lastWriteTime) {
    if (!name || !nameLength || reserved) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const RegistryKeyNode> hive;
    const RegistryKeyNode* node;
    LONG rc = keyForReading(hKey, KEY_ENUMERATE_SUB_KEYS, &hive, &node);
    if (rc != ERROR_SUCCESS) return rc;
    if (index >= node->subkeys().size()) return ERROR_NO_MORE_ITEMS;
    rc = copyName<char16_t>(node->subkeys()[index]->name(), name, nameLength);
    if (rc != ERROR_SUCCESS) return rc;
    clearKeyClass(keyClass, classLength);
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return enumValue(hKey, index, valueName, valueNameLength, reserved, type, data, dataSize);
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const RegistryKeyNode> hive;
    const RegistryKeyNode* node;
    LONG rc = keyForReading(hKey, KEY_QUERY_VALUE, &hive, &node);
    if (rc != ERROR_SUCCESS) return rc;
    size_t longestKey = 0, longestName = 0, longestData = 0;
    for (const auto& sub : node->subkeys()) longestKey = std::max(longestKey, sub->name().size());
    for (const auto& value : node->values()) {
        longestName = std::max(longestName, value.name.size());
        longestData = std::max(longestData, value.data.size());
    }
    clearKeyClass(keyClass, classLength);
    if (subKeys) *subKeys = static_cast<DWORD>(node->subkeys().size());
    if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(longestKey);
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = static_cast<DWORD>(node->values().size());
    if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(longestName);
    if (maxValueLength) *maxValueLength = static_cast<DWORD>(longestData);
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classLength, FILETIME* lastWriteTime) {
    if (!name || !nameLength || reserved) return ERROR_INVALID_PARAMETER;
    WCHAR wide[kMaxKeyNameLength + 1];
    DWORD wideLength = kMaxKeyNameLength + 1;
    LONG rc = RegEnumKeyExW(hKey, index, wide, &wideLength, nullptr, nullptr, nullptr, lastWriteTime);
    if (rc != ERROR_SUCCESS) return rc;
    rc = copyName<char>(toUtf8(std::u16string_view(wide, wideLength)), name, nameLength);
    if (rc != ERROR_SUCCESS) return rc;
    clearKeyClass(keyClass, classLength);
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyW(HKEY hKey, DWORD index, LPWSTR name, DWORD nameLength) {
    return RegEnumKeyExW(hKey, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumKeyA(HKEY hKey, DWORD index, LPSTR name, DWORD nameLength) {
    return RegEnumKeyExA(hKey, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return enumValue(hKey, index, valueName, valueNameLength, reserved, type, data, dataSize);
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR subKey, PHKEY result) {
    return RegOpenKeyExW(hKey, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR subKey, PHKEY result) {
    return RegOpenKeyExA(hKey, subKey, 0, KEY_ALL_ACCESS, result);
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR subKey, PHKEY result) {
    return RegCreateKeyExW(hKey, subKey ? subKey : u"", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result,
                           nullptr);
}

LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR subKey, PHKEY result) {
    return RegCreateKeyExA(hKey, subKey ? subKey : "", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result,
                           nullptr);
}

LSTATUS RegFlushKey(HKEY hKey) {
    std::shared_ptr<const RegistryKeyNode> hive;
    const RegistryKeyNode* node;
    return keyForReading(hKey, 0, &hive, &node);
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    HANDLE handle = reinterpret_cast<HANDLE>(hKey);
    if (!lookupHandleAs<RegistryKeyObject>(handle)) return ERROR_INVALID_HANDLE;
    return removeHandle(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
}
