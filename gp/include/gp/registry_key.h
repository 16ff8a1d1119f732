// One registry key under the current user or the local machine, always in the 64-bit view, with
// string and 32-bit values read, written and deleted by name. Every operation but flush and the
// destructor runs under the library's registry lock, so registry work of the process is serialised.
#pragma once

#include <cstdint>
#include <string>

#include <win32/wintypes.h>

namespace HV::GP {

class RegistryKey {
public:
    // Open flags.
    static constexpr unsigned kRead = 0x01;
    static constexpr unsigned kWrite = 0x02;
    static constexpr unsigned kCreate = 0x04;
    static constexpr unsigned kCurrentUser = 0x08;
    static constexpr unsigned kLocalMachine = 0x10;

    // States.
    static constexpr int kOpenCurrentUser = 0;
    static constexpr int kOpenLocalMachine = 1;
    static constexpr int kClosed = 3;

    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Closes (and flushes) a key already open, then opens `path` under the root the flags name,
    // creating it with kCreate. False leaves the object closed.
    bool open(const std::u16string& path, unsigned flags);
    bool hasValue(const std::u16string& name);
    // Only a REG_DWORD of exactly 4 bytes; `out` is unchanged otherwise.
    bool readDword(const std::u16string& name, std::int32_t& out);
    // REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ (its first string), up to the first zero.
    bool readString(const std::u16string& name, std::u16string& out);
    bool readStringA(const char* name, std::u16string& out);
    bool readBool(const char* name, bool& out);
    bool writeString(const char* name, const std::u16string& text);
    bool writeDword(const char* name, std::uint32_t value);
    bool writeBool(const char* name, bool value);
    // True when the value existed and was deleted.
    bool deleteValue(const std::u16string& name);
    // Flushes a key opened for writing or creating; takes no lock.
    void flush();

    bool openPath(const std::u16string& path, unsigned flags) { return open(path, flags); }
    bool hasValueNamed(const std::u16string& name) { return hasValue(name); }
    bool readBoolValue(const char* name, bool& out) { return readBool(name, out); }
    bool readText(const char* name, std::u16string& out) { return readStringA(name, out); }
    bool deleteNamedValue(const std::u16string& name) { return deleteValue(name); }
    bool writeText(const char* name, const std::u16string& text) { return writeString(name, text); }

    int state() const { return state_; }
    const std::u16string& path() const { return path_; }
    unsigned flags() const { return flags_; }
    HKEY handle() const { return key_; }

private:
    void close();
    // The type and size of a value of the open key; false when there is no key or no such value.
    bool describeValue(const std::u16string& name, DWORD& type, DWORD& size) const;

    std::u16string path_;
    HKEY root_ = nullptr;
    unsigned flags_ = 0;
    HKEY key_ = nullptr;
    int state_ = kClosed;
};

namespace DETAIL {

// The registry lock, created once by the library start and deleted by its shutdown.
void createRegistryLock();
void deleteRegistryLock();
bool registryLockExists();

}  // namespace DETAIL

}  // namespace HV::GP
