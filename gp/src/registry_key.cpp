#include <gp/registry_key.h>

#include <gp/section_hold.h>
#include <gp/text_conversion.h>

#include <win32/windows.h>

#include <optional>
#include <vector>

namespace HV::GP {

namespace DETAIL {

namespace {

CRITICAL_SECTION gRegistryLock;
bool gRegistryLockExists = false;

}  // namespace

void createRegistryLock() {
    if (!gRegistryLockExists) {
        InitializeCriticalSection(&gRegistryLock);
        gRegistryLockExists = true;
    }
}

void deleteRegistryLock() {
    if (gRegistryLockExists) {
        DeleteCriticalSection(&gRegistryLock);
        gRegistryLockExists = false;
    }
}

bool registryLockExists() {
    return gRegistryLockExists;
}

// Holds the registry lock when it exists (the library is started).
class RegistryLock {
public:
    RegistryLock() {
        if (gRegistryLockExists) held_.emplace(gRegistryLock);
    }

private:
    std::optional<SectionHold> held_;
};

}  // namespace DETAIL

namespace {

constexpr REGSAM kAllAccess = 0xF003F;
constexpr REGSAM kReadWrite = 0x2001F;
constexpr REGSAM kReadOnly = 0x20019;
constexpr REGSAM kView64 = 0x0100;

REGSAM accessFor(unsigned flags) {
    if (flags & RegistryKey::kCreate) return kAllAccess;
    if (flags & RegistryKey::kWrite) return kReadWrite;
    return kReadOnly;
}

bool isText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

RegistryKey::~RegistryKey() {
    close();
    path_.clear();
}

void RegistryKey::close() {
    if (key_ != nullptr) {
        RegFlushKey(key_);
        RegCloseKey(key_);
        key_ = nullptr;
    }
    path_.clear();
    root_ = nullptr;
    flags_ = 0;
    state_ = kClosed;
}

bool RegistryKey::open(const std::u16string& path, unsigned flags) {
    DETAIL::RegistryLock lock;
    close();
    flags_ = flags;
    const REGSAM access = accessFor(flags);
    int openState;
    if (flags & kCurrentUser) {
        root_ = HKEY_CURRENT_USER;
        openState = kOpenCurrentUser;
    } else if (flags & kLocalMachine) {
        root_ = HKEY_LOCAL_MACHINE;
        openState = kOpenLocalMachine;
    } else {
        close();
        return false;
    }
    path_ = path;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path.c_str(), 0, access | kView64, &key) == ERROR_SUCCESS) {
        key_ = key;
        state_ = openState;
        return true;
    }
    if (flags & kCreate) {
        const REGSAM createAccess = openState == kOpenCurrentUser ? kAllAccess : kAllAccess | kView64;
        if (RegCreateKeyExW(root_, path.c_str(), 0, nullptr, 0, createAccess, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            key_ = key;
            state_ = openState;
            return true;
        }
    }
    close();
    return false;
}

bool RegistryKey::describeValue(const std::u16string& name, DWORD& type, DWORD& size) const {
    return key_ != nullptr &&
           RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

bool RegistryKey::hasValue(const std::u16string& name) {
    DETAIL::RegistryLock lock;
    DWORD type = 0;
    DWORD size = 0;
    if (!describeValue(name, type, size)) return false;
    return size != 0 && (isText(type) || type == REG_DWORD);
}

bool RegistryKey::readDword(const std::u16string& name, std::int32_t& out) {
    DETAIL::RegistryLock lock;
    DWORD type = 0;
    DWORD size = 0;
    if (!describeValue(name, type, size) || type != REG_DWORD || size != 4) return false;
    DWORD value = 0;
    size = sizeof value;
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != 4)
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool RegistryKey::readString(const std::u16string& name, std::u16string& out) {
    DETAIL::RegistryLock lock;
    DWORD type = 0;
    DWORD size = 0;
    if (!describeValue(name, type, size) || !isText(type)) return false;
    // Whole characters; an odd size gets its last unit padded with zero.
    std::vector<WCHAR> data((size + 1) / 2 + 1, 0);
    DWORD got = static_cast<DWORD>((data.size() - 1) * 2);
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) !=
            ERROR_SUCCESS ||
        !isText(type))
        return false;
    const std::size_t units = (got + 1) / 2;
    std::size_t length = 0;
    while (length < units && data[length] != 0) ++length;
    out.assign(data.data(), length);
    return true;
}

bool RegistryKey::readStringA(const char* name, std::u16string& out) {
    return readString(asciiToWide(name), out);
}

bool RegistryKey::readBool(const char* name, bool& out) {
    std::int32_t value = 0;
    if (!readDword(asciiToWide(name), value)) return false;
    out = value != 0;
    return true;
}

bool RegistryKey::writeString(const char* name, const std::u16string& text) {
    DETAIL::RegistryLock lock;
    if (key_ == nullptr) return false;
    const std::u16string wideName = asciiToWide(name);
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * 2);
    return RegSetValueExW(key_, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool RegistryKey::writeDword(const char* name, std::uint32_t value) {
    DETAIL::RegistryLock lock;
    if (key_ == nullptr) return false;
    const DWORD data = value;
    return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
           ERROR_SUCCESS;
}

bool RegistryKey::writeBool(const char* name, bool value) {
    return writeDword(name, value ? 1u : 0u);
}

bool RegistryKey::deleteValue(const std::u16string& name) {
    DETAIL::RegistryLock lock;
    if (key_ == nullptr) return false;
    if (RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return RegDeleteValueW(key_, name.c_str()) == ERROR_SUCCESS;
}

void RegistryKey::flush() {
    if (key_ != nullptr && (flags_ & (kWrite | kCreate)) != 0) RegFlushKey(key_);
}

}  // namespace HV::GP
