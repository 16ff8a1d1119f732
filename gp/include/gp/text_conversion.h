// Conversions between the narrow texts of the source (UTF-8, or ASCII for names) and the UTF-16
// the system holds its text in. Nothing is reported: a text that cannot be converted gives an
// empty result, and invalid sequences become U+FFFD as the system's converter makes them.
#pragma once

#include <cstddef>
#include <string>

namespace HV::GP {

// A zero-terminated UTF-8 text as UTF-16 (null gives an empty text).
std::u16string utf8ToWide(const char* text);

// Appends the UTF-8 text to `out`: the whole zero-terminated text when length is -1, otherwise
// exactly `length` bytes. Null appends nothing.
std::u16string& appendUtf8(std::u16string& out, const char* text, std::ptrdiff_t length = -1);

// A zero-terminated UTF-16 text as UTF-8, up to the first zero (null gives an empty text).
std::string wideToUtf8(const char16_t* text);
inline std::string wideToUtf8(const std::u16string& text) {
    return wideToUtf8(text.c_str());
}

// Each byte becomes one UTF-16 unit, without any code page.
std::u16string asciiToWide(const char* text, std::size_t length);
std::u16string asciiToWide(const char* text);

// The narrow copy when every unit is 1 to 127; any other unit gives an empty result.
std::string wideToAscii(const std::u16string& text);

}  // namespace HV::GP
