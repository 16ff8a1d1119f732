// Edits and comparisons of UTF-16 strings shared by the libraries. Positions and counts are in
// UTF-16 units; the in-place operations return the string they changed. Case-insensitive
// comparisons fold with the system's simple per-unit upper-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace HV::GP {

std::u16string concat(const std::u16string& a, const std::u16string& b);
std::u16string concatText(const std::u16string& string, const char16_t* text);
std::u16string concatChar(const std::u16string& string, char16_t character);
// Null text prepends nothing.
std::u16string prependText(const char16_t* text, const std::u16string& string);

std::u16string& toLower(std::u16string& string);
// Upper-cases from `position` for `count` units or to the end; a position past the end changes nothing.
std::u16string& toUpper(std::u16string& string, std::size_t position, std::size_t count);

// Leading units of text[position..] that equal those of `other`; 0 when position is at or past the end.
std::size_t commonPrefixLength(std::u16string_view text, std::size_t position, std::u16string_view other,
                               bool caseSensitive);

// First position at or after `start` where `pattern` matches ignoring case, or -1.
std::ptrdiff_t findNoCase(std::u16string_view text, std::u16string_view pattern, std::size_t start);

// C-style comparison of a zero-terminated wide text with a narrow ASCII text: the difference of
// the first differing characters, 0 when equal. A wide character outside 1 to 127 gives 1.
int compareAscii(const char16_t* wide, const char* narrow, bool caseSensitive);
// The same, case-sensitive, for at most n characters.
int compareAsciiN(const char16_t* wide, const char* narrow, std::size_t n);
// Difference of the first differing units of two zero-terminated texts, 0 when equal.
int compareWide(const char16_t* a, const char16_t* b);

// Removes every `character` in [start, start + count) (count -1: to the end); the range is
// fixed before the first removal.
std::u16string& removeChar(std::u16string& string, char16_t character, std::size_t start,
                           std::ptrdiff_t count = -1);
std::u16string& dropLeft(std::u16string& string, std::size_t n);
std::u16string& dropRight(std::u16string& string, std::size_t n);
// Removes the run of `character` at the end, but never the first character of the string.
std::u16string& trimRight(std::u16string& string, char16_t character);
// When `character` stands at `position`, removes the whole run of it that starts there.
std::u16string& removeRunAt(std::u16string& string, char16_t character, std::size_t position);
// Replaces min(count, length - position) units at `position` by `text`; nothing when the position
// is at or past the end.
std::u16string& replace(std::u16string& string, std::size_t position, std::size_t count,
                        std::u16string_view text);
std::u16string& truncate(std::u16string& string, std::size_t n);

}  // namespace HV::GP
