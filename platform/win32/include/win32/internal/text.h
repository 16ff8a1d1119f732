// UTF-8 and UTF-16 conversions with the rules of MultiByteToWideChar/WideCharToMultiByte, for
// every part of the stand-in that turns Windows text into Linux text and back.
#pragma once

#include <string>
#include <string_view>

namespace hv::win32 {

// Invalid UTF-8 (stray continuation bytes, overlong forms, encoded surrogates, values above
// U+10FFFF, truncated sequences) becomes U+FFFD, one per maximal invalid subpart. With strict
// set, invalid input makes the call return false instead.
bool utf8ToUtf16(std::string_view in, std::u16string* out, bool strict = false);
// Unpaired surrogates become U+FFFD; with strict set they make the call return false.
bool utf16ToUtf8(std::u16string_view in, std::string* out, bool strict = false);

inline std::u16string toUtf16(std::string_view in) {
    std::u16string out;
    utf8ToUtf16(in, &out);
    return out;
}
inline std::string toUtf8(std::u16string_view in) {
    std::string out;
    utf16ToUtf8(in, &out);
    return out;
}

}  // namespace hv::win32
