// The machine's registry for code that cannot include the Win32 headers (the kernel side, whose
// headers declare the same base types): keys below HKEY_LOCAL_MACHINE by path, over Reg*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hv::win32::machine_registry {

enum class Result { Ok, NotFound, AccessDenied, Corrupt, NoResources, Failed };

class Key {
public:
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    Result query(std::u16string_view name, std::uint32_t* type, std::vector<std::uint8_t>* data) const;
    Result set(std::u16string_view name, std::uint32_t type, const void* data, std::size_t size);
    Result remove(std::u16string_view name);

    // Opens (with create, creates) HKEY_LOCAL_MACHINE\<path>; '/' counts as '\'.
    static Key* open(std::u16string_view path, bool create, Result* result);
    static bool exists(std::u16string_view path);

private:
    explicit Key(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace hv::win32::machine_registry
