#include <win32/internal/name_case.h>
#include <win32/winbase.h>

namespace hv::win32 {

char16_t upcaseUnit(char16_t unit) {
    if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 32) : unit;
    // CharUpperW maps a single unit passed in place of the pointer.
    auto mapped = CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(unit)));
    return static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(mapped));
}

std::u16string upcaseName(std::u16string_view name) {
    std::u16string out(name);
    for (auto& unit : out) unit = upcaseUnit(unit);
    return out;
}

bool namesEqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && upcaseUnit(a[i]) != upcaseUnit(b[i])) return false;
    }
    return true;
}

int compareNamesNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = upcaseUnit(a[i]);
        char16_t y = upcaseUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace hv::win32
