// Strict UTF-8 and UTF-16 conversions for names that must map exactly (paths, hive text).
#pragma once

#include <string>
#include <string_view>

namespace hv::win32 {

// False on malformed input (lone surrogates, invalid or overlong UTF-8).
bool utf16ToUtf8Exact(std::u16string_view in, std::string* out);
bool utf8ToUtf16Exact(std::string_view in, std::u16string* out);

// Lenient forms: malformed input becomes U+FFFD.
std::string utf16ToUtf8Lenient(std::u16string_view in);
std::u16string utf8ToUtf16Lenient(std::string_view in);

}  // namespace hv::win32
