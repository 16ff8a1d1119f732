#include <win32/internal/name_case.h>

#include <locale.h>
#include <wctype.h>

namespace hv::win32 {
namespace {

locale_t unicodeLocale() {
    // Never freed: names are compared from static destructors too.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

char16_t upcaseUnit(char16_t unit) {
    if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 32) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    locale_t locale = unicodeLocale();
    if (!locale) return unit;
    wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
    // A mapping that leaves the basic plane would change the name's length in UTF-16.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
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
