// Case mapping and comparison of UTF-16 text, one unit at a time with the simple (one-to-one)
// mappings of Unicode, taken from the C library's C.UTF-8 locale. Surrogates map to themselves,
// so characters outside the BMP are left alone, as CharUpperW leaves them.
#include <win32/internal/last_error.h>
#include <win32/winbase.h>

#include <locale.h>
#include <cwctype>
#include <mutex>
#include <vector>

namespace hv::win32 {
namespace {

struct CaseTables {
    std::vector<char16_t> upper, lower;
    std::vector<unsigned char> kind;  // bit 0 upper, bit 1 lower, bit 2 alpha, bit 3 digit
};

const CaseTables& tables() {
    static const CaseTables* built = [] {
        auto* t = new CaseTables;
        t->upper.resize(0x10000);
        t->lower.resize(0x10000);
        t->kind.resize(0x10000);
        locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        for (unsigned unit = 0; unit < 0x10000; ++unit) {
            t->upper[unit] = t->lower[unit] = static_cast<char16_t>(unit);
            if (!utf8 || (unit >= 0xD800 && unit <= 0xDFFF)) continue;
            wint_t up = ::towupper_l(unit, utf8), low = ::towlower_l(unit, utf8);
            if (up < 0x10000 && !(up >= 0xD800 && up <= 0xDFFF)) t->upper[unit] = static_cast<char16_t>(up);
            if (low < 0x10000 && !(low >= 0xD800 && low <= 0xDFFF))
                t->lower[unit] = static_cast<char16_t>(low);
            t->kind[unit] = (::iswupper_l(unit, utf8) ? 1 : 0) | (::iswlower_l(unit, utf8) ? 2 : 0) |
                            (::iswalpha_l(unit, utf8) ? 4 : 0) | (::iswdigit_l(unit, utf8) ? 8 : 0);
        }
        if (utf8) ::freelocale(utf8);
        return t;
    }();
    return *built;
}

char16_t toUpper(char16_t unit) {
    return tables().upper[unit];
}
char16_t toLower(char16_t unit) {
    return tables().lower[unit];
}

template <char16_t (*Map)(char16_t)>
LPWSTR mapString(LPWSTR text) {
    auto value = reinterpret_cast<ULONG_PTR>(text);
    if (value < 0x10000)
        return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(Map(static_cast<char16_t>(value))));
    for (LPWSTR p = text; *p; ++p) *p = Map(*p);
    return text;
}

template <char16_t (*Map)(char16_t)>
DWORD mapBuffer(LPWSTR text, DWORD length) {
    if (!text) return 0;
    for (DWORD i = 0; i < length; ++i) text[i] = Map(text[i]);
    return length;
}

std::u16string_view viewOf(LPCWSTR text, int length) {
    return length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
}

int compareResult(int order) {
    return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

// Case-blind first; when that ties, the first difference in case decides, lower before upper.
int compareWords(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        char16_t x = toUpper(a[i]), y = toUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    if (ignoreCase) return 0;
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        bool aLower = tables().kind[a[i]] & 2;
        bool bLower = tables().kind[b[i]] & 2;
        if (aLower != bLower) return aLower ? -1 : 1;
        return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

constexpr DWORD kCompareFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                                LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC | SORT_DIGITSASNUMBERS |
                                SORT_STRINGSORT | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH |
                                NORM_LINGUISTIC_CASING;

int compareChecked(DWORD flags, LPCWSTR string1, int length1, LPCWSTR string2, int length2) {
    if (!string1 || !string2 || length1 < -1 || length2 < -1) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~kCompareFlags) {
        setLastErrorInternal(ERROR_INVALID_FLAGS);
        return 0;
    }
    bool ignoreCase = flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE);
    return compareResult(compareWords(viewOf(string1, length1), viewOf(string2, length2), ignoreCase));
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

LPWSTR CharUpperW(LPWSTR text) {
    return mapString<toUpper>(text);
}
LPWSTR CharLowerW(LPWSTR text) {
    return mapString<toLower>(text);
}
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
    return mapBuffer<toUpper>(text, length);
}
DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
    return mapBuffer<toLower>(text, length);
}
BOOL IsCharUpperW(WCHAR ch) {
    return (tables().kind[ch] & 1) ? TRUE : FALSE;
}
BOOL IsCharLowerW(WCHAR ch) {
    return (tables().kind[ch] & 2) ? TRUE : FALSE;
}
BOOL IsCharAlphaW(WCHAR ch) {
    return (tables().kind[ch] & 4) ? TRUE : FALSE;
}
BOOL IsCharAlphaNumericW(WCHAR ch) {
    return (tables().kind[ch] & 12) ? TRUE : FALSE;
}

int CompareStringW(LCID, DWORD flags, LPCWSTR string1, int length1, LPCWSTR string2, int length2) {
    return compareChecked(flags, string1, length1, string2, length2);
}

int CompareStringEx(LPCWSTR, DWORD flags, LPCWSTR string1, int length1, LPCWSTR string2, int length2, void*,
                    void*, LPARAM) {
    return compareChecked(flags, string1, length1, string2, length2);
}

int CompareStringOrdinal(LPCWSTR string1, int length1, LPCWSTR string2, int length2, BOOL ignoreCase) {
    if (!string1 || !string2 || length1 < -1 || length2 < -1) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto a = viewOf(string1, length1), b = viewOf(string2, length2);
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        char16_t x = ignoreCase ? toUpper(a[i]) : a[i], y = ignoreCase ? toUpper(b[i]) : b[i];
        if (x != y) return compareResult(x < y ? -1 : 1);
    }
    return compareResult(a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0);
}

int lstrlenW(LPCWSTR text) {
    return text ? static_cast<int>(std::char_traits<char16_t>::length(text)) : 0;
}

int lstrlenA(LPCSTR text) {
    return text ? static_cast<int>(std::char_traits<char>::length(text)) : 0;
}

// A null string compares as the empty string.
int lstrcmpW(LPCWSTR string1, LPCWSTR string2) {
    return CompareStringW(LOCALE_USER_DEFAULT, 0, string1 ? string1 : u"", -1, string2 ? string2 : u"", -1) -
           2;
}

int lstrcmpiW(LPCWSTR string1, LPCWSTR string2) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, string1 ? string1 : u"", -1,
                          string2 ? string2 : u"", -1) -
           2;
}

}  // extern "C"
