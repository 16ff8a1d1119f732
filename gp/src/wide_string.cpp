#include <gp/wide_string.h>

#include <win32/windows.h>

#include <cctype>

namespace HV::GP {

namespace {

char16_t upper(char16_t c) {
    WCHAR unit = c;
    CharUpperBuffW(&unit, 1);
    return unit;
}

}  // namespace

std::u16string concat(const std::u16string& a, const std::u16string& b) {
    std::u16string out;
    out.reserve(a.size() + b.size());
    return out.append(a).append(b);
}

std::u16string concatText(const std::u16string& string, const char16_t* text) {
    std::u16string out = string;
    if (text != nullptr) out.append(text);
    return out;
}

std::u16string concatChar(const std::u16string& string, char16_t character) {
    std::u16string out = string;
    out.push_back(character);
    return out;
}

std::u16string prependText(const char16_t* text, const std::u16string& string) {
    std::u16string out = text != nullptr ? std::u16string(text) : std::u16string();
    return out.append(string);
}

std::u16string& toLower(std::u16string& string) {
    if (!string.empty()) CharLowerBuffW(string.data(), static_cast<DWORD>(string.size()));
    return string;
}

std::u16string& toUpper(std::u16string& string, std::size_t position, std::size_t count) {
    if (position >= string.size()) return string;
    const std::size_t n = count < string.size() - position ? count : string.size() - position;
    if (n > 0) CharUpperBuffW(string.data() + position, static_cast<DWORD>(n));
    return string;
}

std::size_t commonPrefixLength(std::u16string_view text, std::size_t position, std::u16string_view other,
                               bool caseSensitive) {
    if (position >= text.size()) return 0;
    const std::u16string_view rest = text.substr(position);
    const std::size_t limit = rest.size() < other.size() ? rest.size() : other.size();
    std::size_t i = 0;
    for (; i < limit; ++i) {
        const bool equal = caseSensitive ? rest[i] == other[i] : upper(rest[i]) == upper(other[i]);
        if (!equal) break;
    }
    return i;
}

std::ptrdiff_t findNoCase(std::u16string_view text, std::u16string_view pattern, std::size_t start) {
    if (start >= text.size()) return -1;
    if (pattern.empty()) return static_cast<std::ptrdiff_t>(start);
    for (std::size_t at = start; at + pattern.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < pattern.size() && upper(text[at + i]) == upper(pattern[i])) ++i;
        if (i == pattern.size()) return static_cast<std::ptrdiff_t>(at);
    }
    return -1;
}

namespace {

int compareAsciiImpl(const char16_t* wide, const char* narrow, bool caseSensitive, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t w = wide[i];
        const auto c = static_cast<unsigned char>(narrow[i]);
        if (w > 127) return 1;
        int a = w;
        int b = c;
        if (!caseSensitive) {
            a = std::toupper(a);
            b = std::toupper(b);
        }
        if (a != b) return a - b;
        if (w == 0) return 0;
    }
    return 0;
}

}  // namespace

int compareAscii(const char16_t* wide, const char* narrow, bool caseSensitive) {
    return compareAsciiImpl(wide, narrow, caseSensitive, static_cast<std::size_t>(-1));
}

int compareAsciiN(const char16_t* wide, const char* narrow, std::size_t n) {
    return compareAsciiImpl(wide, narrow, true, n);
}

int compareWide(const char16_t* a, const char16_t* b) {
    std::size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return static_cast<int>(a[i]) - static_cast<int>(b[i]);
}

std::u16string& removeChar(std::u16string& string, char16_t character, std::size_t start,
                           std::ptrdiff_t count) {
    if (start >= string.size()) return string;
    std::size_t end = string.size();
    if (count >= 0 && static_cast<std::size_t>(count) < end - start)
        end = start + static_cast<std::size_t>(count);
    std::size_t out = start;
    for (std::size_t in = start; in < end; ++in)
        if (string[in] != character) string[out++] = string[in];
    string.erase(out, end - out);
    return string;
}

std::u16string& dropLeft(std::u16string& string, std::size_t n) {
    string.erase(0, n < string.size() ? n : string.size());
    return string;
}

std::u16string& dropRight(std::u16string& string, std::size_t n) {
    string.resize(n < string.size() ? string.size() - n : 0);
    return string;
}

std::u16string& trimRight(std::u16string& string, char16_t character) {
    while (string.size() > 1 && string.back() == character) string.pop_back();
    return string;
}

std::u16string& removeRunAt(std::u16string& string, char16_t character, std::size_t position) {
    std::size_t end = position;
    while (end < string.size() && string[end] == character) ++end;
    if (end > position) string.erase(position, end - position);
    return string;
}

std::u16string& replace(std::u16string& string, std::size_t position, std::size_t count,
                        std::u16string_view text) {
    if (position >= string.size()) return string;
    const std::size_t n = count < string.size() - position ? count : string.size() - position;
    string.replace(position, n, text);
    return string;
}

std::u16string& truncate(std::u16string& string, std::size_t n) {
    if (n < string.size()) string.resize(n);
    return string;
}

}  // namespace HV::GP
