#include "utf_text.h"

namespace hv::win32 {
namespace {

void appendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point at in[*pos]; returns false (and skips one byte) for malformed input.
bool decodeUtf8(std::string_view in, size_t* pos, char32_t* cp) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
    size_t i = *pos;
    unsigned char b0 = byte(i);
    size_t length;
    char32_t value;
    char32_t minimum;
    if (b0 < 0x80) {
        *cp = b0;
        *pos = i + 1;
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        *pos = i + 1;
        return false;
    }
    if (i + length > in.size()) {
        *pos = i + 1;
        return false;
    }
    for (size_t k = 1; k < length; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            *pos = i + 1;
            return false;
        }
        value = (value << 6) | (b & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *pos = i + 1;
        return false;
    }
    *cp = value;
    *pos = i + length;
    return true;
}

void appendUtf16(char32_t cp, std::u16string* out) {
    if (cp < 0x10000) {
        out->push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

bool convert16to8(std::u16string_view in, std::string* out, bool strict) {
    out->clear();
    out->reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t unit = in[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (in[i + 1] - 0xDC00), out);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (strict) return false;
            appendUtf8(0xFFFD, out);
        } else {
            appendUtf8(unit, out);
        }
    }
    return true;
}

bool convert8to16(std::string_view in, std::u16string* out, bool strict) {
    out->clear();
    out->reserve(in.size());
    size_t pos = 0;
    while (pos < in.size()) {
        char32_t cp;
        if (decodeUtf8(in, &pos, &cp)) {
            appendUtf16(cp, out);
        } else {
            if (strict) return false;
            out->push_back(u'\xFFFD');
        }
    }
    return true;
}

}  // namespace

bool utf16ToUtf8Exact(std::u16string_view in, std::string* out) { return convert16to8(in, out, true); }
bool utf8ToUtf16Exact(std::string_view in, std::u16string* out) { return convert8to16(in, out, true); }

std::string utf16ToUtf8Lenient(std::u16string_view in) {
    std::string out;
    convert16to8(in, &out, false);
    return out;
}

std::u16string utf8ToUtf16Lenient(std::string_view in) {
    std::u16string out;
    convert8to16(in, &out, false);
    return out;
}

}  // namespace hv::win32
